#pragma once

// The claim of the day's start-up print. The day is claimed in the settings file, under the
// file's lock, before anything is printed, so that copies sharing the file print once between
// them. The claim names its holder (machine, process, time) and stays unconfirmed until the
// print is done; while it prints, the holder keeps a kernel lock on a file beside the claim,
// which ends with the holder however it ends. A later start that finds an unconfirmed claim
// whose lock is free knows its holder is gone and prints the day; one whose lock is held waits
// for the holder's outcome. A claim the holder cannot finish is given back.
//
// When the settings file cannot be written (a read-only program share), the day is claimed in
// the same way in the user's own state file (userStateFiles()).

#include <QDate>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class DayClaim {
public:
    enum class Outcome {
        Claimed,        // this run holds the day: print, then confirm() or giveBack()
        AlreadyPrinted, // the day was printed (or a live holder kept it past the wait)
        CannotClaim,    // neither file could be written: print nothing (reason())
    };

    // `stateFiles`: where the day goes when the settings file cannot be written, the first
    // that can be.
    DayClaim(QString settingsFile, QStringList stateFiles);
    ~DayClaim();
    DayClaim(const DayClaim&) = delete;
    DayClaim& operator=(const DayClaim&) = delete;

    Outcome claim(const QDate& today, const QString& todayText);
    // The print is done: the claim holds.
    void confirm();
    // The print failed: the day is as it was before the claim.
    void giveBack();

    // Why nothing could be claimed, naming the files.
    QString reason() const { return m_reason; }
    // When the day went to the state file: the settings file and why it could not be written.
    std::optional<QString> settingsFailure() const { return m_settingsFailure; }
    // The file that holds this run's claim.
    QString claimFile() const { return m_claimFile; }
    // The holder of the claim found, when a live one kept the day.
    QString otherHolder() const { return m_otherHolder; }

    // How long a start waits for a live holder's outcome (2 minutes unless set).
    void setHolderWait(int ms) { m_holderWaitMs = ms; }

    // The user's state files for this installation: beside the private directory for a
    // portable installation, then $XDG_STATE_HOME/vantrel/state.INI (~/.local/state).
    static QStringList userStateFiles();
    // How this process names itself in a claim: "HOST pid N at ISO-TIME".
    static QString holderText();

private:
    struct Result;
    Result claimIn(const QString& file, const QDate& today, const QString& todayText);

    class HolderLock;
    QString m_settingsFile;
    QStringList m_stateFiles;
    QString m_claimFile;
    QString m_todayText;
    QString m_holder;
    std::optional<QString> m_previous;
    std::optional<QString> m_settingsFailure;
    QString m_reason;
    QString m_otherHolder;
    std::unique_ptr<HolderLock> m_lock;
    int m_holderWaitMs = 120000;
};
