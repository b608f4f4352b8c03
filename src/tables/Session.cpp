/*
 * Finds a table's directory from its alias and hands out the table's decoded data, shared between
 * those who ask for the same file. The cache holds weak references keyed by absolute path, so data
 * lives just as long as someone uses it, and a cached copy is checked against the file before it
 * is handed out again. Passwords, code page and change bound are applied while reading, so setting
 * them later leaves data already loaded as it is.
 */
#include "tables/Session.h"

#include "TableData.h"

#include "host/SettingsKeys.h"
#include "paradox/Reading.h"
#include "paradox/Table.h"
#include "platform/IniFile.h"
#include "platform/PathBytes.h"
#include "platform/System.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <string>

using detail::Cells;
using detail::TableData;

void TSession::AddPassword(const QString& password)
{
    // An empty password is dropped, because readTable takes an empty list to mean that none is
    // configured and words its error accordingly.
    if (!password.isEmpty())
        m_passwords.push_back(password.toLatin1().toStdString());
}

void TSession::setNetFileDir(const QString& dir)
{
    // The first successful load sets m_opened, which then stays set until reset(); setting the
    // same directory again is still accepted.
    if (m_opened && dir != m_netFileDir)
        throw EngineError("The network control directory cannot change while tables are open");
    m_netFileDir = dir;
}

void TSession::setPrivateDir(const QString& dir)
{
    if (m_opened && dir != m_privateDir)
        throw EngineError("The private directory cannot change while tables are open");
    m_privateDir = dir;
}

QString TSession::aliasDirectory(const QString& alias) const
{
    const QString base = m_configDir.isEmpty() ? SystemServices::programDir() : m_configDir;
    const QByteArray envName = "VANTREL_ALIAS_" + alias.toUpper().toLatin1();
    // The environment wins over the settings file: alias "main" is looked up as VANTREL_ALIAS_MAIN
    // first, and the file is read only when that gives nothing.
    QString dir = SystemServices::pathFromEnvironment(envName.constData());
    const QString iniPath = QDir(base).filePath(QLatin1String(SettingsKeys::dbengine::File));
    if (dir.isEmpty()) {
        if (alias.isEmpty())
            throw EngineError("No database alias given");
        dir = IniFile(iniPath)
                  .ReadString(SettingsKeys::dbengine::Aliases, alias, QString())
                  .trimmed();
    }
    // Two errors tell a settings file that does not exist from one that lacks the alias.
    if (dir.isEmpty() && !SystemServices::pathExists(iniPath))
        throw EngineError(
            "Unknown database alias " + alias.toStdString() + ": " +
            SystemServices::missingFileText(base, QLatin1String(SettingsKeys::dbengine::File))
                .toStdString());
    if (dir.isEmpty())
        throw EngineError("Unknown database alias " + alias.toStdString() + ": not defined in " +
                          SystemServices::shownPath(iniPath).toStdString());
    dir = SystemServices::absolutePathIn(base, QDir::fromNativeSeparators(dir));
    if (!SystemServices::isDirectory(dir))
        throw EngineError("Database alias " + alias.toStdString() + ": directory " +
                          SystemServices::shownPath(dir).toStdString() + " does not exist");
    return QDir::cleanPath(dir);
}

// `held` counts only for a first read: data still in the cache keeps the field names it was read
// with, also when it is reloaded.
std::shared_ptr<const TableData> TSession::load(const QString& path,
                                                const std::optional<QStringList>& held)
{
    const QString key = SystemServices::absolutePath(path);
    if (auto cached = m_cache.value(key).lock())
        return reloadIfChanged(cached);
    // When reading throws, nothing is cached and m_opened is left unchanged.
    auto data = std::make_shared<const TableData>(key, readTable(key, held), held);
    m_cache.insert(key, data);
    m_opened = true;
    warnOfCodePage(*data);
    return data;
}

void TSession::warnOfCodePage(const TableData& data)
{
    if (data.codePageKnown || m_warned.contains(data.path))
        return;
    // Marked before the warning goes out, so each path is reported once, even after reloads.
    m_warned.insert(data.path);
    const QString text = QStringLiteral("%1 stores code page %2, which is not known; its text is "
                                        "read as code page %3")
                             .arg(SystemServices::shownPath(QFileInfo(data.path).fileName()))
                             .arg(data.file.codePage())
                             .arg(TableData::kFallbackCodePage);
    if (m_warn)
        m_warn(text);
    else
        QTextStream(stderr) << "vantrel: warning: " << text << '\n';
}

// Returns the same pointer when the stamp is unchanged; TTable::refreshIfChanged compares pointers
// to see whether its rows are stale.
std::shared_ptr<const TableData>
TSession::reloadIfChanged(const std::shared_ptr<const TableData>& data)
{
    if (pdx::Table::probe(SystemServices::pathStdString(data->path)) == data->file.stamp())
        return data;
    auto fresh = std::make_shared<const TableData>(
        data->path, readTable(data->path, data->heldNames), data->heldNames);
    // Later loads find the new data, while tables still holding the old pointer keep a consistent
    // older state until they refresh.
    m_cache.insert(data->path, fresh);
    warnOfCodePage(*fresh);
    return fresh;
}

Cells TSession::readTable(const QString& path, const std::optional<QStringList>& held) const
{
    pdx::OpenOptions options;
    options.passwords = m_passwords;
    options.defaultCodePage = m_defaultCodePage;
    if (m_changeBound) {
        options.changeBound = *m_changeBound;
        options.firmChangeBound = true;
    }
    // Without a list each field is held; with one, names match regardless of case.
    const auto hold = [&](const pdx::Field& f) {
        return !held || held->contains(QString::fromLatin1(f.name), Qt::CaseInsensitive);
    };
    const auto read = [&] {
        return Cells(pdx::Reading::openHolding(SystemServices::pathStdString(path), hold, options),
                     options);
    };
    // With passwords configured, a mismatch passes on unchanged; the catch below only explains the
    // case of having none.
    if (!m_passwords.empty())
        return read();
    try {
        return read();
    } catch (const pdx::NoMatchingPassword& e) {
        // With no password at all, say where the passwords were looked for.
        const std::string what = e.what();
        const QString base = m_configDir.isEmpty() ? SystemServices::programDir() : m_configDir;
        const SystemServices::PasswordFile file = SystemServices::passwordFile(base);
        const QString where =
            !file.named && !SystemServices::pathExists(file.path)
                ? SystemServices::missingFileText(base,
                                                  QLatin1String(SystemServices::kPasswordFileName))
                : SystemServices::shownPath(file.path) + QStringLiteral(" gives none");
        throw pdx::NoMatchingPassword(
            what + " (no table password is configured: " + where.toStdString() + ")");
    }
}

void TSession::reset()
{
    *this = TSession();
}

TSession& Session()
{
    // Built on the first call; reset() assigns to this same object, so references to it stay
    // valid.
    static TSession session;
    return session;
}
