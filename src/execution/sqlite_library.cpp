/*
 * Loads libsqlite3.so.0 through SharedLibrary and fills each SQLite function pointer of the struct
 * by its symbol name, so callers reach SQLite only through these members. The destructor body runs
 * before the members are destroyed, so sqlite3_shutdown is called while the library is still
 * mapped.
 */
#include "execution/sqlite_library.h"

namespace orvalo {

namespace {

// The pointer type comes only from the member's decltype declaration, so the cast takes the
// symbol's address as that signature without any check by the compiler.
template <typename Function>
void bind(const SharedLibrary& library, Function& function, const char* name) {
    function = reinterpret_cast<Function>(library.symbol(name));
}

}  // namespace

SqliteLibrary::SqliteLibrary() : library("libsqlite3.so.0") {
    bind(library, open_v2, "sqlite3_open_v2");
    bind(library, close, "sqlite3_close");
    bind(library, busy_timeout, "sqlite3_busy_timeout");
    bind(library, exec, "sqlite3_exec");
    bind(library, free, "sqlite3_free");
    bind(library, errmsg, "sqlite3_errmsg");
    bind(library, errcode, "sqlite3_errcode");
    bind(library, prepare_v2, "sqlite3_prepare_v2");
    bind(library, finalize, "sqlite3_finalize");
    bind(library, step, "sqlite3_step");
    bind(library, bind_int64, "sqlite3_bind_int64");
    bind(library, bind_text, "sqlite3_bind_text");
    bind(library, bind_blob, "sqlite3_bind_blob");
    bind(library, bind_null, "sqlite3_bind_null");
    bind(library, bind_parameter_index, "sqlite3_bind_parameter_index");
    bind(library, column_int64, "sqlite3_column_int64");
    bind(library, column_text, "sqlite3_column_text");
    bind(library, column_blob, "sqlite3_column_blob");
    bind(library, column_bytes, "sqlite3_column_bytes");
    bind(library, column_type, "sqlite3_column_type");
    bind(library, last_insert_rowid, "sqlite3_last_insert_rowid");
    bind(library, total_changes64, "sqlite3_total_changes64");
    bind(library, changes, "sqlite3_changes");
    bind(library, shutdown, "sqlite3_shutdown");
    bind(library, file_control, "sqlite3_file_control");
}

// The library member is destroyed after this body returns, so shutdown is called through a
// still-loaded symbol.
SqliteLibrary::~SqliteLibrary() { shutdown(); }

}  // namespace orvalo
