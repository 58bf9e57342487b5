#pragma once
// The three settings dialogs. Each reloads the settings file when it opens, validates its
// boxes on OK (a message, the focus on the offending box, the dialog stays open), then copies
// its values into the process-wide record and saves all six keys. A save that fails is said
// (the file and the reason, in a message over the owner's window and in its status bar) and
// the dialog still closes with Accepted: the command that opened it applies the values to its
// consumer for this run. The messages are opened, never waited for (see OpenMessage). UI
// thread only.

#include <QDialog>
#include <QString>

#include <optional>
#include <string>

class QLineEdit;

// A box whose value failed validation, and the message for it; the cursor goes to
// cursor (a character index) when it is not negative, else the box's text is selected.
struct DialogInvalid {
    QLineEdit* box;
    QString message;
    int cursor = -1;
};

// Reads an unsigned number from a digits-only box and checks min <= value <= max.
std::optional<DialogInvalid> ExchangeUInt(QLineEdit* box, unsigned min, unsigned max,
                                          unsigned& value);

// Opens the message of a failed validation over the dialog and puts the focus on its box.
void ReportInvalid(QWidget* dialog, const DialogInvalid& invalid);

// Include and exclude lists of the line filter. Each box takes at most kMaxBytes bytes of
// UTF-8, what the settings file gives back whole, so the list stored is the list typed. OK
// refuses a list whose pattern does not compile, naming the matcher's reason and putting the
// cursor where the matcher stopped.
class CDlgFilter : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxBytes = 254;

    explicit CDlgFilter(QWidget* parent = nullptr);

    std::string Include;
    std::string Exclude;

    // Validates and stores; closes with Accepted when everything was valid.
    void OnOK();
    // "重置": include "*", exclude empty, shown in the boxes; nothing is stored.
    void OnReset();
    std::optional<DialogInvalid> Validate();

    QLineEdit* IncludeBox() const { return m_editInclude; }
    QLineEdit* ExcludeBox() const { return m_editExclude; }

private:
    void ToControls();
    QLineEdit* m_editInclude;
    QLineEdit* m_editExclude;
};

// The row count at which a list view empties itself (100 to 50000).
class CDlgMaxLine : public QDialog {
    Q_OBJECT
public:
    static constexpr unsigned kMin = 100;
    static constexpr unsigned kMax = 50000;

    explicit CDlgMaxLine(QWidget* parent = nullptr);

    unsigned MaxLine = 0;

    void OnOK();
    std::optional<DialogInvalid> Validate();
    QLineEdit* MaxLineBox() const { return m_editMaxLine; }

private:
    QLineEdit* m_editMaxLine;
};

// The daily log store: days kept (1 to 30), file size in MB (5 to 20), roll files (2 to 10).
class CDlgSaveFile : public QDialog {
    Q_OBJECT
public:
    explicit CDlgSaveFile(QWidget* parent = nullptr);

    unsigned MaxDay = 0;
    unsigned MaxSize = 0;
    unsigned MaxRoll = 0;

    void OnOK();
    std::optional<DialogInvalid> Validate();
    QLineEdit* MaxDayBox() const { return m_editMaxDay; }
    QLineEdit* MaxSizeBox() const { return m_editMaxSize; }
    QLineEdit* MaxRollBox() const { return m_editMaxRoll; }

private:
    QLineEdit* m_editMaxDay;
    QLineEdit* m_editMaxSize;
    QLineEdit* m_editMaxRoll;
};
