// The PostgreSQL client library, loaded when the first connection is made
// rather than at program start: libpq and the TLS, Kerberos and LDAP
// libraries behind it cost a start of zelbrun more than the whole run
// without a display does otherwise. LibPq.cpp defines the libpq functions
// that the engine calls, each handing on to the library's own.
//
// Promises: RequireLibPq loads libpq.so.5 once per process (later calls
// return at once) and throws CStoreFailure naming the library and the
// loader's reason when it cannot be loaded; no other libpq function may be
// called before it succeeded, except PQconnectdb, which returns nullptr then.
#pragma once

void RequireLibPq();
