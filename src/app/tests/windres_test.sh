#!/usr/bin/env bash
# Compiles res/zelbrun.rc with mingw-w64's windres (as a Windows build would)
# and checks what the compiled resources hold, read back as a script.
#   windres_test.sh RES-DIR WORK-DIR
set -euo pipefail
res=$1 work=$2
mkdir -p "$work"
windres=i686-w64-mingw32-windres
command -v "$windres" >/dev/null || { echo "$windres is missing (binutils-mingw-w64-i686)" >&2; exit 1; }
# The mingw C compiler is not needed: the system's cpp preprocesses.
"$windres" --preprocessor=cpp --preprocessor-arg=-DRC_INVOKED -I "$res" \
  -i "$res/zelbrun.rc" -o "$work/zelbrun.res" -O res
"$windres" -i "$work/zelbrun.res" -O coff -o "$work/zelbrun.o"
"$windres" -i "$work/zelbrun.res" -O rc >"$work/decompiled.rc"
rc="$work/decompiled.rc"

failures=0
expect() {  # expect PATTERN WHAT
  if grep -qF -- "$1" "$rc"; then echo "ok   $2"; else echo "FAIL $2: no '$1'"; failures=$((failures + 1)); fi
}
expect 'LANGUAGE 7, 1' 'resources in German (Germany)'
expect '102 DIALOGEX MOVEABLE PURE DISCARDABLE 0, 0, 164, 116' 'dialog IDD_IMPORT_DIALOG 164 x 116'
expect 'STYLE 0x90c800c8' 'dialog style'
expect 'EXSTYLE 0x40000' 'WS_EX_APPWINDOW'
expect 'CAPTION "Zelbrun"' 'caption'
expect 'FONT 8, "MS Shell Dlg"' 'font'
expect 'CONTROL "Close", 2, "BUTTON", 0x50010000, 93, 95, 64, 14' 'Close button'
expect 'CONTROL "Read Logfile ...", 1000, "BUTTON", 0x50010000, 7, 7, 64, 14' 'Read Logfile button'
expect 'CONTROL 128, -1, "STATIC", 0x50000003, 11, 53, 20, 20' 'icon control'
expect 'CONTROL "Zelbrun Version 1.0", -1, "STATIC", 0x50020080, 40, 46, 108, 8' 'version text'
expect '"STATIC", 0x50020000, 40, 61, 110, 20' 'notice text'
expect '128 14 /* RT_GROUP_ICON */' 'icon IDR_MAINFRAME'
expect '"\040\040\000\000", 1, 24,' 'icon 32 x 32 in 24-bit colour'
expect ' FILEVERSION 1, 0, 0, 1' 'file version'
expect ' PRODUCTVERSION 1, 0, 0, 1' 'product version'
expect ' FILEOS 0x4' '32-bit Windows'
expect ' FILETYPE 0x1' 'application'
expect 'BLOCK "040704e4"' 'string block German (Germany), code page 1252'
expect 'VALUE "FileVersion", "1.0.0.1"' 'FileVersion'
expect 'VALUE "ProductVersion", "1.0.0.1"' 'ProductVersion'
expect 'VALUE "InternalName", "Zelbrun.exe"' 'InternalName'
expect 'VALUE "OriginalFilename", "Zelbrun.exe"' 'OriginalFilename'
expect 'VALUE "Translation", 0x407, 1252' 'translation'
expect '1 24 /* RT_MANIFEST */' 'manifest as resource 24, id 1'
# The manifest's fields (quotes come back doubled).
expect '    version=""1.0.0.0""' 'manifest: assembly version'
expect '    processorArchitecture=""X86""' 'manifest: X86'
expect '    name=""Microsoft.Windows.Zelbrun""' 'manifest: assembly name'
expect '<description>Zelbrun reads Sievra logfiles and counts the hits in an Access database.</description>' 'manifest: description'
expect '            name=""Microsoft.Windows.Common-Controls""' 'manifest: common controls'
expect '            version=""6.0.0.0""' 'manifest: common controls 6.0.0.0'
expect '            processorArchitecture=""X86""' 'manifest: common controls X86'
expect '            publicKeyToken=""6595b64144ccf1df""' 'manifest: published identity'
expect '            language=""*""' 'manifest: any language'

# The manifest resource holds the manifest file byte for byte.
manifest_text() {
  sed -n '/^1 24 \/\* RT_MANIFEST \*\//,/^END/p' "$rc" | sed -n 's/^  "\(.*\)"$/\1/p' |
    sed 's/""/"/g; s/\\n$//'
}
if diff <(manifest_text) "$res/zelbrun.manifest" >/dev/null; then
  echo "ok   manifest text"
else
  echo "FAIL manifest text differs:"; diff <(manifest_text) "$res/zelbrun.manifest" || true
  failures=$((failures + 1))
fi
# Exactly one control per template row: five controls.
controls=$(sed -n '/^102 DIALOGEX/,/^END/p' "$rc" | grep -c '^  CONTROL')
[[ $controls == 5 ]] && echo "ok   five controls" || { echo "FAIL $controls controls"; failures=$((failures + 1)); }

((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
echo "all resource checks passed"
