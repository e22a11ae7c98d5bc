/*
 * Keeps the registry as a tree in an SQLite file: a key is a row that points to its parent, a
 * value a row that points to its key. Operations run inside guarded, which holds the mutex and
 * turns database exceptions into Windows error codes. Changes also run in a Transaction, which
 * becomes a savepoint when one is already open, so that in_transaction can join several calls into
 * one. The overloads that take a full path resolve it to a root and a relative path, then use the
 * ones that take a KeyId.
 */
#include "registry/store/registry_store.h"

#include "registry/store/sqlite_db.h"

#include <winerror.h>

#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <set>

namespace vnx2::registry {
namespace {

// Stored when the file is created and compared as text on each later open, with no conversion
// between versions: a new value here makes existing files fail to open.
constexpr const char* kFormatVersion = "1";

// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochAsFiletime = 116444736000000000LL;

int64_t host_filetime()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return kUnixEpochAsFiletime + static_cast<int64_t>(ts.tv_sec) * 10000000 + ts.tv_nsec / 100;
}

// A problem with the file's contents that SQLite itself does not see.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Names are kept as written (UTF-16LE) and as compared: the upper-case form
// in big-endian order, so that SQLite's byte order of blobs is the order of
// the code units.
std::vector<uint8_t> name_blob(std::u16string_view name)
{
    std::vector<uint8_t> out;
    out.reserve(name.size() * 2);
    for (char16_t c : name) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    return out;
}

// For example, U+0041 is stored as 00 41 and U+0100 as 01 00, so the first sorts before the
// second. With the low byte first it would be 41 00 against 00 01, and the order would turn round.
std::vector<uint8_t> folded_blob(std::u16string_view name)
{
    std::vector<uint8_t> out;
    out.reserve(name.size() * 2);
    for (char16_t c : name) {
        char16_t f = fold_char(c);
        out.push_back(static_cast<uint8_t>(f >> 8));
        out.push_back(static_cast<uint8_t>(f & 0xFF));
    }
    return out;
}

std::u16string name_of(const std::vector<uint8_t>& blob)
{
    std::u16string out(blob.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(blob[2 * i] | (blob[2 * i + 1] << 8));
    return out;
}

// Root keys have parent 0, which no row has as its id. AUTOINCREMENT keeps the id of a deleted key
// from being given out again, so an old KeyId leads to ERROR_KEY_DELETED and not to some newer
// key. The UNIQUE pairs make names that differ only in case the same name. Nothing cascades: the
// delete methods have to remove values themselves.
const char* const kSchema = R"sql(
CREATE TABLE registry_meta(
    name TEXT PRIMARY KEY,
    value TEXT NOT NULL);
CREATE TABLE registry_keys(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parent INTEGER NOT NULL,
    name BLOB NOT NULL,
    folded BLOB NOT NULL,
    last_write INTEGER NOT NULL,
    UNIQUE(parent, folded));
CREATE TABLE registry_values(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    key INTEGER NOT NULL,
    name BLOB NOT NULL,
    folded BLOB NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    UNIQUE(key, folded));
CREATE INDEX registry_values_order ON registry_values(key, id);
)sql";

// SQLite creates sqlite_sequence by itself for AUTOINCREMENT; without it here, a file made by this
// code would be refused when opened again. A table added to kSchema belongs here too.
const std::set<std::string> kOwnTables = {"registry_meta", "registry_keys", "registry_values", "sqlite_sequence"};

std::string describe_failure(const std::string& path, const SqliteError& e)
{
    // Extended result codes carry the primary code in their low byte, so SQLITE_CANTOPEN_ISDIR,
    // 526, is 14 after the mask and lands in the SQLITE_CANTOPEN case.
    switch (e.code() & 0xFF) {
    case SQLITE_NOTADB:
        return path + ": not a registry database (" + e.what() + ")";
    case SQLITE_CORRUPT:
        return path + ": the registry database is damaged (" + e.what() + ")";
    case SQLITE_CANTOPEN:
        return path + ": cannot open the registry database (" + e.what() + ")";
    default:
        return path + ": " + e.what();
    }
}

}  // namespace

// A change of the store: a transaction of its own, or a savepoint inside the
// one already open. Rolled back unless committed.
class RegistryStore::Transaction {
public:
    explicit Transaction(RegistryStore& store) : store_(store)
    {
        // IMMEDIATE takes the write lock at once, so a busy database shows up here and not halfway
        // through the changes. The depth is raised only after the statement worked: if it throws,
        // the destructor does not run and could not lower it again.
        store_.db_->exec(store_.depth_ == 0 ? "BEGIN IMMEDIATE" : "SAVEPOINT nested");
        ++store_.depth_;
    }
    // Lowers the depth before testing it, so 0 means the outermost level here, while commit tests
    // for 1. ROLLBACK TO undoes the changes but leaves the savepoint open, hence the RELEASE. Both
    // act on the innermost savepoint, although all have the same name.
    ~Transaction()
    {
        if (done_)
            return;
        --store_.depth_;
        try {
            store_.db_->exec(store_.depth_ == 0 ? "ROLLBACK" : "ROLLBACK TO nested; RELEASE nested");
        } catch (const SqliteError&) {
            // SQLite has already rolled back the transaction on its own.
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit()
    {
        // If this throws, done_ is still false and the depth unchanged, so the destructor does the
        // rollback.
        store_.db_->exec(store_.depth_ == 1 ? "COMMIT" : "RELEASE nested");
        --store_.depth_;
        done_ = true;
    }

private:
    RegistryStore& store_;
    bool done_ = false;
};

RegistryStore::RegistryStore(std::string path, std::unique_ptr<SqliteDb> db)
    : path_(std::move(path)), db_(std::move(db)), clock_(host_filetime)
{
}

RegistryStore::~RegistryStore() = default;

std::unique_ptr<RegistryStore> RegistryStore::open(const std::string& path, std::string& error)
{
    try {
        std::unique_ptr<RegistryStore> store(new RegistryStore(path, std::make_unique<SqliteDb>(path)));
        bool created = false;
        store->initialise(created);
        return store;
    } catch (const SqliteError& e) {
        error = describe_failure(path, e);
    } catch (const FormatError& e) {
        error = path + ": " + e.what();
    }
    return nullptr;
}

void RegistryStore::initialise(bool& created)
{
    // Look before writing anything: a file of something else stays untouched.
    std::vector<std::string> tables;
    {
        Query q(*db_, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
        while (q.step())
            tables.push_back(q.text(0));
    }
    std::vector<std::string> foreign;
    for (const auto& t : tables)
        if (!kOwnTables.count(t))
            foreign.push_back(t);
    if (!foreign.empty()) {
        std::string list;
        for (const auto& t : foreign)
            list += (list.empty() ? "" : ", ") + t;
        throw FormatError("not a registry database: it holds other tables (" + list + ")");
    }
    created = tables.empty();
    if (!created) {
        for (const char* own : {"registry_meta", "registry_keys", "registry_values"})
            if (std::find(tables.begin(), tables.end(), own) == tables.end())
                throw FormatError(std::string("the registry database is damaged: table ") + own + " is missing");
        std::string version;
        {
            Query q(*db_, "SELECT value FROM registry_meta WHERE name = 'format'");
            if (q.step())
                version = q.text(0);
        }
        if (version != kFormatVersion)
            throw FormatError("registry format version '" + version + "' is not supported");
        Query check(*db_, "PRAGMA quick_check");
        if (check.step()) {
            std::string result = check.text(0);
            if (result != "ok")
                throw FormatError("the registry database is damaged: " + result);
        }
    }
    // WAL mode is recorded in the file itself, so it may be set only after the checks have
    // accepted the file. SQLite does not switch to it inside a transaction, so it also has to come
    // before the one below.
    db_->exec("PRAGMA journal_mode = WAL");
    db_->exec("PRAGMA synchronous = FULL");
    if (created) {
        // The schema, the format row and the two roots are committed together; if the process
        // stops in between, the file has no tables and the next open starts afresh.
        Transaction tx(*this);
        db_->exec(kSchema);
        Query(*db_, "INSERT INTO registry_meta(name, value) VALUES('format', ?)").bind(1, std::string(kFormatVersion)).run();
        for (std::u16string_view root : {u"HKEY_LOCAL_MACHINE", u"HKEY_USERS"}) {
            Query(*db_, "INSERT INTO registry_keys(parent, name, folded, last_write) VALUES(0, ?, ?, ?)")
                .bind(1, name_blob(root))
                .bind(2, folded_blob(root))
                .bind(3, now())
                .run();
        }
        tx.commit();
    }
    local_machine_ = find_child(0, u"HKEY_LOCAL_MACHINE");
    users_ = find_child(0, u"HKEY_USERS");
    if (!local_machine_ || !users_)
        throw FormatError("the registry database is damaged: its root keys are missing");
}

// Runs work under the mutex and keeps the text of an SQLite error for last_error. The lock is
// taken outside work, so a Transaction in it has ended before another thread gets in. Calls nest
// when the work of in_transaction uses the store, so the mutex has to let the same thread lock it
// again. An exception then ends at the inner call, and the outer one sees only the returned code.
template <class F>
uint32_t RegistryStore::guarded(F&& work)
{
    std::lock_guard lock(mutex_);
    try {
        return work();
    } catch (const SqliteError& e) {
        last_error_ = path_ + ": " + e.what();
        return ERROR_REGISTRY_IO_FAILED;
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
}

void RegistryStore::set_clock(std::function<int64_t()> clock)
{
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

void RegistryStore::set_current_user(std::u16string sid)
{
    std::lock_guard lock(mutex_);
    user_sid_ = std::move(sid);
}

std::string RegistryStore::last_error()
{
    std::lock_guard lock(mutex_);
    return last_error_;
}

int64_t RegistryStore::now() { return clock_(); }

bool RegistryStore::exists(KeyId key)
{
    Query q(*db_, "SELECT 1 FROM registry_keys WHERE id = ?");
    q.bind(1, key);
    return q.step();
}

KeyId RegistryStore::find_child(KeyId parent, std::u16string_view name)
{
    Query q(*db_, "SELECT id FROM registry_keys WHERE parent = ? AND folded = ?");
    q.bind(1, parent).bind(2, folded_blob(name));
    return q.step() ? q.integer(0) : 0;
}

uint32_t RegistryStore::walk(KeyId base, std::u16string_view subpath, KeyId& key)
{
    std::vector<std::u16string_view> names;
    if (uint32_t rc = split_key_path(subpath, names))
        return rc;
    // Checked on its own so that a deleted base is told apart from a missing subkey. With an empty
    // subpath the loop does not run, and a deleted base would otherwise be returned as found.
    if (!exists(base))
        return ERROR_KEY_DELETED;
    KeyId at = base;
    for (auto name : names) {
        at = find_child(at, name);
        if (!at)
            return ERROR_FILE_NOT_FOUND;
    }
    key = at;
    return ERROR_SUCCESS;
}

void RegistryStore::touch(KeyId key)
{
    Query(*db_, "UPDATE registry_keys SET last_write = ? WHERE id = ?").bind(1, now()).bind(2, key).run();
}

bool RegistryStore::has_subkeys(KeyId key)
{
    Query q(*db_, "SELECT 1 FROM registry_keys WHERE parent = ? LIMIT 1");
    q.bind(1, key);
    return q.step();
}

bool RegistryStore::key_exists(KeyId key)
{
    bool found = false;
    guarded([&] {
        found = exists(key);
        return ERROR_SUCCESS;
    });
    return found;
}

uint32_t RegistryStore::open_key(KeyId base, std::u16string_view subpath, KeyId& key)
{
    return guarded([&] { return walk(base, subpath, key); });
}

// Creates the missing keys on the way and returns the last one. For Software\Foo\Bar with only
// Software present, it adds Foo and Bar and touches their parents, Software and Foo. An empty path
// gives the base itself with created false. key is written only after the commit.
uint32_t RegistryStore::create_key(KeyId base, std::u16string_view subpath, KeyId& key, bool& created)
{
    created = false;
    return guarded([&]() -> uint32_t {
        std::vector<std::u16string_view> names;
        if (uint32_t rc = split_key_path(subpath, names))
            return rc;
        Transaction tx(*this);
        if (!exists(base))
            return ERROR_KEY_DELETED;
        KeyId at = base;
        bool made = false;
        for (auto name : names) {
            KeyId child = find_child(at, name);
            // Once one name is missing, the keys below it are missing too, so the value left after
            // the last name tells whether the final key is new.
            made = !child;
            if (made) {
                Query q(*db_, "INSERT INTO registry_keys(parent, name, folded, last_write) VALUES(?, ?, ?, ?) RETURNING id");
                q.bind(1, at).bind(2, name_blob(name)).bind(3, folded_blob(name)).bind(4, now());
                if (!q.step())
                    throw SqliteError(SQLITE_ERROR, "a new key has no id");
                child = q.integer(0);
                q.run();
                touch(at);
            }
            at = child;
        }
        tx.commit();
        key = at;
        created = made;
        return ERROR_SUCCESS;
    });
}

// Removes only a key without subkeys; delete_tree takes whole branches. The parent is read first,
// because its last write time has to change after the key's row is gone.
uint32_t RegistryStore::delete_key(KeyId key)
{
    return guarded([&]() -> uint32_t {
        if (key == local_machine_ || key == users_)
            return ERROR_ACCESS_DENIED;
        Transaction tx(*this);
        std::optional<KeyId> parent;
        {
            Query q(*db_, "SELECT parent FROM registry_keys WHERE id = ?");
            q.bind(1, key);
            if (q.step())
                parent = q.integer(0);
        }
        if (!parent)
            return ERROR_KEY_DELETED;
        if (has_subkeys(key))
            return ERROR_ACCESS_DENIED;
        Query(*db_, "DELETE FROM registry_values WHERE key = ?").bind(1, key).run();
        Query(*db_, "DELETE FROM registry_keys WHERE id = ?").bind(1, key).run();
        touch(*parent);
        tx.commit();
        return ERROR_SUCCESS;
    });
}

uint32_t RegistryStore::delete_tree(KeyId key)
{
    return guarded([&]() -> uint32_t {
        if (key == local_machine_ || key == users_)
            return ERROR_ACCESS_DENIED;
        Transaction tx(*this);
        std::optional<KeyId> parent;
        {
            Query q(*db_, "SELECT parent FROM registry_keys WHERE id = ?");
            q.bind(1, key);
            if (q.step())
                parent = q.integer(0);
        }
        if (!parent)
            return ERROR_KEY_DELETED;
        // Values go first, because the tree is found through the rows of registry_keys. With the
        // keys deleted first, this query would reach only the key itself, and the values of its
        // descendants would stay behind without an owner.
        Query(*db_,
              "WITH RECURSIVE tree(id) AS (SELECT ? UNION ALL "
              "SELECT k.id FROM registry_keys k JOIN tree t ON k.parent = t.id) "
              "DELETE FROM registry_values WHERE key IN tree")
            .bind(1, key)
            .run();
        Query(*db_,
              "WITH RECURSIVE tree(id) AS (SELECT ? UNION ALL "
              "SELECT k.id FROM registry_keys k JOIN tree t ON k.parent = t.id) "
              "DELETE FROM registry_keys WHERE id IN tree")
            .bind(1, key)
            .run();
        touch(*parent);
        tx.commit();
        return ERROR_SUCCESS;
    });
}

uint32_t RegistryStore::get_value(KeyId key, std::u16string_view name, Value& value)
{
    return guarded([&]() -> uint32_t {
        Query q(*db_, "SELECT name, type, data FROM registry_values WHERE key = ? AND folded = ?");
        q.bind(1, key).bind(2, folded_blob(name));
        if (!q.step())
            return exists(key) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        value.name = name_of(q.blob(0));
        value.type = static_cast<uint32_t>(q.integer(1));
        value.data = q.blob(2);
        return ERROR_SUCCESS;
    });
}

uint32_t RegistryStore::set_value(KeyId key, std::u16string_view name, uint32_t type, std::span<const uint8_t> data)
{
    if (name.size() > kMaxValueNameLength)
        return ERROR_INVALID_PARAMETER;
    return guarded([&]() -> uint32_t {
        Transaction tx(*this);
        // The schema has no foreign key, so without this test a value could be stored under a key
        // that is gone.
        if (!exists(key))
            return ERROR_KEY_DELETED;
        // An existing value keeps its place in the enumeration and its name.
        Query(*db_,
              "INSERT INTO registry_values(key, name, folded, type, data) VALUES(?, ?, ?, ?, ?) "
              "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data")
            .bind(1, key)
            .bind(2, name_blob(name))
            .bind(3, folded_blob(name))
            .bind(4, static_cast<int64_t>(type))
            .bind(5, data)
            .run();
        touch(key);
        tx.commit();
        return ERROR_SUCCESS;
    });
}

uint32_t RegistryStore::delete_value(KeyId key, std::u16string_view name)
{
    return guarded([&]() -> uint32_t {
        Transaction tx(*this);
        if (!exists(key))
            return ERROR_KEY_DELETED;
        Query(*db_, "DELETE FROM registry_values WHERE key = ? AND folded = ?").bind(1, key).bind(2, folded_blob(name)).run();
        // changes() counts the rows of the last statement, so it has to be read before touch runs
        // its UPDATE.
        if (db_->changes() == 0)
            return ERROR_FILE_NOT_FOUND;
        touch(key);
        tx.commit();
        return ERROR_SUCCESS;
    });
}

// The index counts in the present order of the folded names: subkeys b, A and c give A, b and c
// for 0, 1 and 2, then ERROR_NO_MORE_ITEMS. Deleting or adding a key between calls can move the
// others, so a loop that deletes what it finds should keep asking for index 0.
uint32_t RegistryStore::enum_key(KeyId key, uint32_t index, Subkey& subkey)
{
    return guarded([&]() -> uint32_t {
        Query q(*db_, "SELECT name, last_write FROM registry_keys WHERE parent = ? ORDER BY folded LIMIT 1 OFFSET ?");
        q.bind(1, key).bind(2, static_cast<int64_t>(index));
        if (!q.step())
            return exists(key) ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED;
        subkey.name = name_of(q.blob(0));
        subkey.last_write = q.integer(1);
        return ERROR_SUCCESS;
    });
}

// Values come in the order of their ids, that is, of first writing. Setting an existing value
// leaves its place alone, while deleting it and setting it again gives it a new id and moves it to
// the end.
uint32_t RegistryStore::enum_value(KeyId key, uint32_t index, Value& value)
{
    return guarded([&]() -> uint32_t {
        Query q(*db_, "SELECT name, type, data FROM registry_values WHERE key = ? ORDER BY id LIMIT 1 OFFSET ?");
        q.bind(1, key).bind(2, static_cast<int64_t>(index));
        if (!q.step())
            return exists(key) ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED;
        value.name = name_of(q.blob(0));
        value.type = static_cast<uint32_t>(q.integer(1));
        value.data = q.blob(2);
        return ERROR_SUCCESS;
    });
}

uint32_t RegistryStore::query_info(KeyId key, KeyInfo& info)
{
    return guarded([&]() -> uint32_t {
        {
            Query q(*db_, "SELECT last_write FROM registry_keys WHERE id = ?");
            q.bind(1, key);
            if (!q.step())
                return ERROR_KEY_DELETED;
            info.last_write = q.integer(0);
        }
        {
            // length() of a blob counts bytes, so the name maximum is halved to characters:
            // ProductName takes 22 bytes and gives 11. coalesce supplies 0 where max has no rows.
            // A count without GROUP BY returns one row in any case, so the result of step is not
            // tested.
            Query q(*db_, "SELECT count(*), coalesce(max(length(name)), 0) FROM registry_keys WHERE parent = ?");
            q.bind(1, key);
            q.step();
            info.subkeys = static_cast<uint32_t>(q.integer(0));
            info.max_subkey_name = static_cast<uint32_t>(q.integer(1) / 2);
        }
        Query q(*db_,
                "SELECT count(*), coalesce(max(length(name)), 0), coalesce(max(length(data)), 0) "
                "FROM registry_values WHERE key = ?");
        q.bind(1, key);
        q.step();
        info.values = static_cast<uint32_t>(q.integer(0));
        info.max_value_name = static_cast<uint32_t>(q.integer(1) / 2);
        info.max_value_data = static_cast<uint32_t>(q.integer(2));
        return ERROR_SUCCESS;
    });
}

// Only translates the path and does not look whether the key exists: HKCR\.txt gives the machine
// root and SOFTWARE\Classes\.txt. The mutex covers the reading of user_sid_ and is released on
// return, before the caller opens the key.
uint32_t RegistryStore::resolve(std::u16string_view full_path, KeyId& base, std::u16string& rest)
{
    std::u16string_view tail;
    auto root = split_root(full_path, tail);
    if (!root)
        return ERROR_BAD_PATHNAME;
    std::lock_guard lock(mutex_);
    // With no SID the target path would be empty and mean HKEY_USERS itself.
    if (*root == PredefinedKey::CurrentUser && user_sid_.empty())
        return ERROR_FILE_NOT_FOUND;
    auto target = predefined_target(*root, user_sid_);
    if (!target)
        return ERROR_BAD_PATHNAME;
    base = target->users ? users_ : local_machine_;
    rest = target->path;
    if (!tail.empty()) {
        if (!rest.empty())
            rest += u'\\';
        rest += tail;
    }
    return ERROR_SUCCESS;
}

uint32_t RegistryStore::open_path(std::u16string_view full_path, KeyId& key)
{
    KeyId base = 0;
    std::u16string rest;
    if (uint32_t rc = resolve(full_path, base, rest))
        return rc;
    return open_key(base, rest, key);
}

uint32_t RegistryStore::create_path(std::u16string_view full_path, KeyId& key)
{
    KeyId base = 0;
    std::u16string rest;
    if (uint32_t rc = resolve(full_path, base, rest))
        return rc;
    bool created = false;
    return create_key(base, rest, key, created);
}

uint32_t RegistryStore::get_value(std::u16string_view key_path, std::u16string_view name, Value& value)
{
    KeyId key = 0;
    if (uint32_t rc = open_path(key_path, key))
        return rc;
    return get_value(key, name, value);
}

uint32_t RegistryStore::set_value(std::u16string_view key_path, std::u16string_view name, uint32_t type,
                                  std::span<const uint8_t> data)
{
    // Joins both steps, so that a refused value, for instance one with a name over 16383
    // characters, does not leave newly created keys behind.
    return in_transaction([&]() -> uint32_t {
        KeyId key = 0;
        if (uint32_t rc = create_path(key_path, key))
            return rc;
        return set_value(key, name, type, data);
    });
}

uint32_t RegistryStore::delete_value(std::u16string_view key_path, std::u16string_view name)
{
    KeyId key = 0;
    if (uint32_t rc = open_path(key_path, key))
        return rc;
    return delete_value(key, name);
}

uint32_t RegistryStore::delete_tree(std::u16string_view key_path)
{
    KeyId key = 0;
    if (uint32_t rc = open_path(key_path, key))
        return rc;
    return delete_tree(key);
}

// Runs work with the mutex held, so other threads wait until the transaction ends. A code other
// than 0 rolls everything back. work has to pass on the errors of the calls it makes, since a
// failed call undoes only its own savepoint and the rest would still be committed.
uint32_t RegistryStore::in_transaction(const std::function<uint32_t()>& work)
{
    return guarded([&]() -> uint32_t {
        Transaction tx(*this);
        if (uint32_t rc = work())
            return rc;
        tx.commit();
        return ERROR_SUCCESS;
    });
}

bool RegistryStore::property(const std::string& name, std::string& value)
{
    bool found = false;
    guarded([&] {
        Query q(*db_, "SELECT value FROM registry_meta WHERE name = ?");
        q.bind(1, name);
        if ((found = q.step()))
            value = q.text(0);
        return ERROR_SUCCESS;
    });
    return found;
}

// Shares its table with the format row that initialise checks, so the name "format" must not be
// used here.
uint32_t RegistryStore::set_property(const std::string& name, const std::string& value)
{
    return guarded([&]() -> uint32_t {
        Transaction tx(*this);
        Query(*db_,
              "INSERT INTO registry_meta(name, value) VALUES(?, ?) "
              "ON CONFLICT(name) DO UPDATE SET value = excluded.value")
            .bind(1, name)
            .bind(2, value)
            .run();
        tx.commit();
        return ERROR_SUCCESS;
    });
}

}  // namespace vnx2::registry
