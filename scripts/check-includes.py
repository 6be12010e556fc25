#!/usr/bin/env python3
"""Checks the includes of src/: no file includes a header of a layer above
its own, and no module (a header with its .cpp files) includes itself back
through others.

The layers, bottom up: platform, datetime, settings, store, import, then
report and app (neither includes the other). Test files and test support
follow the same rule. Prints each offence and exits 1, or exits 0."""
import os
import re
import sys

LAYERS = {"platform": 0, "datetime": 1, "settings": 2, "store": 3, "import": 4,
          "report": 5, "app": 5}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SUFFIX = re.compile(r'(_posix|_windows)?\.(h|cpp)$')


def module(rel):
    """store/Engines.h, store/Engines.cpp -> store/Engines (tests apart)."""
    return SUFFIX.sub("", rel)


def main(src):
    graph = {}
    offences = []
    for root, _, files in os.walk(src):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            layer = rel.split("/")[0]
            with open(path, encoding="utf-8", errors="replace") as f:
                includes = INCLUDE.findall(f.read())
            own = [i for i in includes if i.split("/")[0] in LAYERS]
            if not rel.endswith("_test.cpp"):
                graph.setdefault(module(rel), set()).update(
                    module(i) for i in own if module(i) != module(rel))
            for inc in own:
                target = inc.split("/")[0]
                if layer in LAYERS and (LAYERS[target] > LAYERS[layer] or
                                        (LAYERS[target] == LAYERS[layer] and target != layer)):
                    offences.append(f"{rel}: includes {inc} from a layer above ({target})")
    # Include loops between files, found by a depth-first walk.
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(graph.get(node, [])):
            if nxt not in graph:
                continue
            if state.get(nxt) == 1:
                loop = stack[stack.index(nxt):] + [nxt]
                offences.append("include loop: " + " -> ".join(loop))
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = 2

    for node in sorted(graph):
        if node not in state:
            visit(node)
    for offence in offences:
        print(offence)
    return 1 if offences else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "src"))
