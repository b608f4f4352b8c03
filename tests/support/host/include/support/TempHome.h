#pragma once

// A temporary directory that is the program's home (VANTREL_HOME) while it lives: its settings
// file and whatever a test writes there go with it.

#include "support/ScopedEnv.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <stdexcept>

class TempHome {
public:
    TempHome() : m_variable("VANTREL_HOME", checkedPath(m_dir).toStdString()) {}

    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    static QString checkedPath(const QTemporaryDir& dir)
    {
        if (!dir.isValid())
            throw std::runtime_error("cannot create a temporary directory");
        return QDir(dir.path()).absolutePath();
    }

    QTemporaryDir m_dir; // before the variable: the home is put back before the directory goes
    testsupport::ScopedEnv m_variable;
};
