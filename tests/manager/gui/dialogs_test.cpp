// The event dialogs: their defaults, enabling rules, and refusal of bad values.
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QSet>
#include <QTimeEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "manager/gui/file_event_dialog.h"
#include "manager/gui/messages.h"
#include "manager/gui/run_options_dialog.h"
#include "manager/gui/time_event_dialog.h"
#include "manager/gui/web_event_dialog.h"

using namespace orvalo;

// Each private slot is one Qt Test case, with init before it and cleanup after it; messages_
// gathers what the dialogs would have shown, so a refusal is checked by its text without a modal
// box ever opening.
class DialogsTest : public QObject {
    Q_OBJECT

    template <typename W = QWidget>
    static W* find(QWidget& parent, const char* name) {
        // The template parameter defaults to QWidget; qFatal ends the whole run on a missing name,
        // so a renamed control fails at once instead of giving a null pointer to the next call.
        W* widget = parent.findChild<W*>(name);
        if (widget == nullptr) qFatal("no control %s", name);
        return widget;
    }

private slots:
    void init() {
        messages_.clear();
        // The first hook records each message; the second answers every question with yes, so a
        // dialog that asks for confirmation goes on.
        setMessageHooks({[this](const QString& m) { messages_ << m; }, [](const QString&) { return true; }});
    }
    // Empty hooks, so nothing is left that writes into this object's messages_ once the case is
    // over.
    void cleanup() { setMessageHooks({}); }

    void timeEditorShowsOnlyThePanelsOfTheChosenType() {
        TimeEventDialog dialog;
        QVERIFY(find<QRadioButton>(dialog, "rbSingleShot")->isChecked());
        // A panel counts as shown when a group box with its title is visible in the dialog; with
        // several boxes of one title, the last one found decides.
        for (const char* panel : {"Daily", "Weekly", "Monthly", "Yearly", "Daily frequency", "End"}) {
            bool hidden = true;
            for (QGroupBox* box : dialog.findChildren<QGroupBox*>())
                if (box->title() == panel) hidden = !box->isVisibleTo(&dialog);
            QVERIFY2(hidden, panel);
        }
        // Monthly starts by day of month: the day edit is on and the index combo off, and picking
        // "every index" swaps the two.
        find<QRadioButton>(dialog, "rbMonthly")->click();
        QVERIFY(find(dialog, "edMonthlyDay")->isVisibleTo(&dialog));
        QVERIFY(find(dialog, "edMonthlyDay")->isEnabled());
        QVERIFY(!find(dialog, "cbMonthlyIndexValue")->isEnabled());
        find<QRadioButton>(dialog, "rbMonthlyEveryIndex")->click();
        QVERIFY(!find(dialog, "edMonthlyDay")->isEnabled());
        QVERIFY(find(dialog, "cbMonthlyIndexType")->isEnabled());
        QVERIFY(!find(dialog, "edDailyInterval")->isVisibleTo(&dialog));
        QVERIFY(!find(dialog, "edFreqInterval")->isEnabled());
        find<QRadioButton>(dialog, "rbFreqInterval")->click();
        QVERIFY(find(dialog, "edFreqInterval")->isEnabled());
        QVERIFY(!find(dialog, "dtpDayFreqOneshot")->isEnabled());
        // The end date and time stay off until the end-by-date choice is taken, and then both come
        // on together.
        QVERIFY(!find(dialog, "dtpEndDate")->isEnabled());
        find<QRadioButton>(dialog, "rbDate")->click();
        QVERIFY(find(dialog, "dtpEndDate")->isEnabled() && find(dialog, "dtpEndTime")->isEnabled());
        QCOMPARE(find<QComboBox>(dialog, "cbFreqIntervalUnit")->currentText(), QString("Minutes"));
        QCOMPARE(find<QComboBox>(dialog, "cbMonthlyIndexType")->currentText(), QString("weekday"));
    }

    // Typing over a whole time or date replaces it: "02:30:00" typed over "00:00:00"
    // is 02:30:00, not what the first digit's section made of it.
    void typedTimesAndDatesAreStoredAsTyped() {
        TimeEventDialog dialog;
        // Shown, so that setFocus takes and the typed keys reach the focused edit.
        dialog.show();
        find<QRadioButton>(dialog, "rbDaily")->click();
        const struct {
            const char* control;
            QString typed;
        } fields[] = {{"dtpDayFreqOneshot", "02:30:00"},
                      {"dtpStartTime", "23:05:09"},
                      {"dtpFreqFrom", "07:45:00"},
                      {"dtpEndTime", "12:00:01"}};
        // The once-a-day choice makes form() read dtpDayFreqOneshot, which is what the
        // freqOnceTimeMs check below depends on.
        find<QRadioButton>(dialog, "rbFreqOneshot")->click();
        for (const auto& field : fields) {
            auto* edit = find<QTimeEdit>(dialog, field.control);
            // Some of these edits are off under the current radio choices (the end time needs
            // rbDate), and a disabled edit takes no keys.
            edit->setEnabled(true);
            edit->setFocus();
            // Ctrl+A selects every section, so the typed text replaces the whole time and not only
            // the section holding the cursor.
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, field.typed);
            QCOMPARE(edit->time().toString("HH:mm:ss"), field.typed);
        }
        auto* date = find<QDateEdit>(dialog, "dtpStartDate");
        date->setFocus();
        QTest::keyClick(date, Qt::Key_A, Qt::ControlModifier);
        // Typed as day-month-year; the date is compared as 2027-12-24, so the edit's format must
        // keep that order.
        QTest::keyClicks(date, "24-12-2027");
        QCOMPARE(date->date(), QDate(2027, 12, 24));
        // 02:30 as milliseconds: (2 × 60 + 30) minutes × 60 × 1000 = 9,000,000.
        QCOMPARE(dialog.form().freqOnceTimeMs, (2 * 60 + 30) * 60 * 1000);

        // As a keyboard types them: a ":" comes with its Shift, and a time may be
        // typed short. Each over a whole time that has seconds of its own.
        const struct {
            QString typed;
            QString stored;
        } ways[] = {{"02:30:00", "02:30:00"}, {"023000", "02:30:00"}, {"2:30", "02:30:00"},
                    {"14:05", "14:05:00"},    {"9:5:7", "09:05:07"},  {"23:59:59", "23:59:59"}};
        for (const char* control : {"dtpStartTime", "dtpDayFreqOneshot", "dtpEndTime"}) {
            auto* edit = find<QTimeEdit>(dialog, control);
            edit->setEnabled(true);
            for (const auto& way : ways) {
                // Reset to 03:54:17 each time, so a short entry that kept the old seconds would
                // show: "2:30" must give 02:30:00, not 02:30:17.
                edit->setTime(QTime(3, 54, 17));
                edit->setFocus();
                QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
                for (const QChar c : way.typed) {
                    // Shift is pressed and released around the colon, the way a keyboard that
                    // needs Shift for ":" sends it.
                    if (c == ':') {
                        QTest::keyPress(edit, Qt::Key_Shift);
                        QTest::keyClick(edit, ':', Qt::ShiftModifier);
                        QTest::keyRelease(edit, Qt::Key_Shift);
                    } else {
                        QTest::keyClick(edit, c.toLatin1());
                    }
                }
                // interpretText applies the typed text to time() before it is read, so time()
                // holds what was typed.
                edit->interpretText();
                QVERIFY2(
                    edit->time().toString("HH:mm:ss") == way.stored,
                    qPrintable(QString(control) + ": " + way.typed + " gave " + edit->time().toString("HH:mm:ss")));
            }
        }
    }

    // Every dialog fits a 1366x768 screen, and the time-event dialog keeps one size
    // whatever recurrence is chosen, so OK and Cancel never move off the screen.
    void dialogsFitASmallScreenAndKeepTheirSize() {
        TimeEventDialog time;
        time.show();
        QSet<int> heights;
        // Each type is clicked and the layout settled before adjustSize; the QSet keeps distinct
        // heights, so a size of one means all six types gave the same height.
        for (const char* type : {"rbSingleShot", "rbDaily", "rbWeekly", "rbMonthly", "rbYearly", "rbCron"}) {
            find<QRadioButton>(time, type)->click();
            QApplication::processEvents();
            time.adjustSize();
            heights << time.height();
            const QByteArray size =
                QByteArray(type) + " " + QByteArray::number(time.width()) + "x" + QByteArray::number(time.height());
            // Height is held to 700 rather than the screen's 768.
            QVERIFY2(time.height() <= 700 && time.width() <= 1366, size.constData());
        }
        QCOMPARE(heights.size(), 1);
        FileEventDialog file;
        WebEventDialog web;
        // The file and web dialogs are checked only for fitting, not for keeping one size.
        for (QDialog* dialog : {static_cast<QDialog*>(&file), static_cast<QDialog*>(&web)}) {
            dialog->show();
            dialog->adjustSize();
            QVERIFY(dialog->height() <= 700 && dialog->width() <= 1366);
        }
    }

    void timeEditorKeepsATypedIndexAndRefusesBadNumbers() {
        TimeEventDialog dialog;
        TimeEventForm form = TimeEventForm::defaults({2026, 12, 1, 0, 0, 0, 0});
        form.type = TimeEventForm::Monthly;
        form.monthlyByDay = false;
        // The typed-index value makes the combo show monthlyIndexText, here "5", instead of one of
        // its listed entries.
        form.monthlyIndexValue = TimeEventForm::kTypedIndexValue;
        form.monthlyIndexText = std::to_string(5);
        form.monthlyIndexType = 7;  // friday
        dialog.setValues(ActionFields{}, form);
        auto* value = find<QComboBox>(dialog, "cbMonthlyIndexValue");
        QCOMPARE(value->currentText(), QString("5"));
        TimeEventForm back = dialog.form();
        QCOMPARE(back.monthlyIndexValue, TimeEventForm::kTypedIndexValue);
        QCOMPARE(back.monthlyIndexText, std::string("5"));
        QCOMPARE(back.monthlyIndexType, 7);
        // Index 4 picks a listed entry, and form() then gives that index rather than the typed
        // value.
        value->setCurrentIndex(4);
        QCOMPARE(dialog.form().monthlyIndexValue, 4);  // "Last"

        find<QLineEdit>(dialog, "edMonthlyIndexInterval")->setText("often");
        // accept with a bad interval leaves the dialog rejected and raises exactly one message,
        // which names the bad text.
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(messages_.size(), 1);
        QVERIFY2(messages_[0].contains("often"), qPrintable(messages_[0]));
        find<QLineEdit>(dialog, "edMonthlyIndexInterval")->setText("2");
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void fileDialogFollowsItsRules() {
        FileEventDialog dialog;
        auto* inf = find<QRadioButton>(dialog, "RBInf");
        auto* cycles = find<QRadioButton>(dialog, "RBNUmCycles");
        QVERIFY(find<QRadioButton>(dialog, "RBExist")->isChecked());
        QVERIFY(find<QRadioButton>(dialog, "RBLoop")->isChecked());
        QVERIFY(cycles->isChecked() && !inf->isHidden());
        // Inf is checked and then the change condition is picked: Inf is hidden and the check
        // moves back to cycles, so a hidden choice is never the one in force.
        inf->click();
        find<QRadioButton>(dialog, "RBChange")->click();
        QVERIFY(inf->isHidden() && !inf->isChecked() && cycles->isChecked());
        find<QRadioButton>(dialog, "RBExist")->click();
        QVERIFY(!inf->isHidden() && !inf->isChecked());
        // The count typed here must survive hiding and showing GB2 by way of the one-run and loop
        // choices.
        find<QLineEdit>(dialog, "ENum")->setText("7");
        find<QRadioButton>(dialog, "RBOnlyOne")->click();
        QVERIFY(find(dialog, "GB2")->isHidden());
        find<QRadioButton>(dialog, "RBLoop")->click();
        QVERIFY(!find(dialog, "GB2")->isHidden());
        QCOMPARE(find<QLineEdit>(dialog, "ENum")->text(), QString("7"));

        // A stored event loads with the same rules applied.
        FileEventForm stored;
        stored.condition.onExist = false;
        stored.condition.oneExecution = true;
        // setForm runs the same rules as the clicks: not on exist hides Inf, and one execution
        // hides GB2.
        dialog.setForm(stored);
        QVERIFY(inf->isHidden());
        QVERIFY(find(dialog, "GB2")->isHidden());

        find<QLineEdit>(dialog, "EMin")->setText("x");
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // The message is compared whole, spelling included, so any change to its wording must be
        // made here too.
        QCOMPARE(messages_, QStringList{"Loop - wait between cykles: 'x' is not a whole number from 0 to 2147483647"});
    }

    void webDialogOpensWithItsDefaults() {
        WebEventDialog dialog;
        QCOMPARE(dialog.windowTitle(), QString("Settings for WebPage-Activity event"));
        QCOMPARE(find<QLineEdit>(dialog, "FWebPath")->text(), QString("http://"));
        QCOMPARE(find<QLineEdit>(dialog, "EMins")->text(), QString("1"));
        QVERIFY(find<QRadioButton>(dialog, "RB1")->isChecked());
        QCOMPARE(find<QComboBox>(dialog, "CBStart")->currentText(), QString("Normal"));
        // RB2 switches the condition to the search text, so whenExists comes back false.
        find<QRadioButton>(dialog, "RB2")->click();
        find<QLineEdit>(dialog, "EStr")->setText("ready");
        const WebEventForm form = dialog.form();
        QVERIFY(!form.condition.whenExists);
        QCOMPARE(form.condition.searchText, std::string("ready"));
    }

    // The run options: typed as a person types them, refused where wrong (the dialog
    // stays open and says which field), and carried by every event dialog.
    void runOptionsAreTypedCheckedAndCarried() {
        RunOptionsDialog dialog(RunOptionFields{});
        auto* folder = find<QLineEdit>(dialog, "ERunFolder");
        auto* environment = find<QPlainTextEdit>(dialog, "ERunEnv");
        QTest::keyClicks(folder, "srv");
        dialog.accept();
        // A relative folder is refused: the dialog stays rejected and the message names the field
        // and the text.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(messages_, QStringList{"Working folder: 'srv' is not an absolute path"});
        QTest::keyClick(folder, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(folder, "/srv");
        // Each Return starts a new environment line, and each line becomes one entry of
        // options.environment.
        QTest::keyClicks(environment, "GREETING=hello there");
        QTest::keyClick(environment, Qt::Key_Return);
        QTest::keyClicks(environment, "LANG=C");
        // The edit refuses the 9, so "027" is what stays, read as the octal 027 below.
        QTest::keyClicks(find<QLineEdit>(dialog, "ERunUmask"), "0279");  // 9 is no octal digit: not taken
        // The combo index is the enum value cast to int, so the combo's entries must stay in the
        // enum's order.
        find<QComboBox>(dialog, "CBOverlap")->setCurrentIndex(static_cast<int>(Overlap::Replace));
        auto* input = find<QPlainTextEdit>(dialog, "ERunInput");
        QTest::keyClicks(input, "yes");
        QTest::keyClick(input, Qt::Key_Return);
        find<QComboBox>(dialog, "CBRunMail")->setCurrentIndex(4);  // "When the command prints something"
        auto* mailTo = find<QLineEdit>(dialog, "ERunMailTo");
        QTest::keyClicks(mailTo, "nobody at all");
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(messages_.back(), QString("Mail to: 'nobody at all' holds no e-mail address"));
        QTest::keyClick(mailTo, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(mailTo, "ops@example.org");
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const RunOptions options = dialog.fields().options();
        // The Return typed after "yes" stays in the input, hence "yes\n".
        QCOMPARE(options.input, std::string("yes\n"));
        QVERIFY(options.mail == ResultMail::Output);
        QCOMPARE(options.mailTo, std::string("ops@example.org"));
        QCOMPARE(options.folder, std::string("/srv"));
        QCOMPARE(options.environment, (std::vector<std::string>{"GREETING=hello there", "LANG=C"}));
        QCOMPARE(*options.umask, 027u);
        QVERIFY(options.overlap == Overlap::Replace);

        // The accepted fields ride in a web event's action; the button text says options are set,
        // and they come back equal.
        ActionFields fields;
        fields.run = dialog.fields();
        WebEventDialog web;
        WebEventForm form;
        form.action = fields;
        web.setForm(form);
        QCOMPARE(find<QPushButton>(web, "PBRunOptions")->text(), QString("Run options (set)..."));
        QVERIFY(web.form().action.run.options() == options);
    }

private:
    QStringList messages_;
};

// QTEST_MAIN builds the QApplication and runs the slots; the .moc include is needed because
// Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
