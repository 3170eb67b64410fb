// SQLite's functions as the run history uses them, from libsqlite3 loaded on
// demand: a program maps SQLite only while its history is open, so a service that
// has been idle for a while does not keep it resident. Load raises Error when the
// library or one of its functions is missing.
#pragma once

#include <sqlite3.h>

#include "platform/shared_library.h"

namespace orvalo {

struct SqliteLibrary {
    SqliteLibrary();
    ~SqliteLibrary();  // shuts SQLite down before the library goes
    SqliteLibrary(const SqliteLibrary&) = delete;
    SqliteLibrary& operator=(const SqliteLibrary&) = delete;

    SharedLibrary library;
    decltype(&::sqlite3_open_v2) open_v2;
    decltype(&::sqlite3_close) close;
    decltype(&::sqlite3_busy_timeout) busy_timeout;
    decltype(&::sqlite3_exec) exec;
    decltype(&::sqlite3_free) free;
    decltype(&::sqlite3_errmsg) errmsg;
    decltype(&::sqlite3_errcode) errcode;
    decltype(&::sqlite3_prepare_v2) prepare_v2;
    decltype(&::sqlite3_finalize) finalize;
    decltype(&::sqlite3_step) step;
    decltype(&::sqlite3_bind_int64) bind_int64;
    decltype(&::sqlite3_bind_text) bind_text;
    decltype(&::sqlite3_bind_blob) bind_blob;
    decltype(&::sqlite3_bind_null) bind_null;
    decltype(&::sqlite3_bind_parameter_index) bind_parameter_index;
    decltype(&::sqlite3_column_int64) column_int64;
    decltype(&::sqlite3_column_text) column_text;
    decltype(&::sqlite3_column_blob) column_blob;
    decltype(&::sqlite3_column_bytes) column_bytes;
    decltype(&::sqlite3_column_type) column_type;
    decltype(&::sqlite3_last_insert_rowid) last_insert_rowid;
    decltype(&::sqlite3_total_changes64) total_changes64;
    decltype(&::sqlite3_changes) changes;
    decltype(&::sqlite3_shutdown) shutdown;
    decltype(&::sqlite3_file_control) file_control;
};

}  // namespace orvalo
