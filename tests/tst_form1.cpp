/*
 * Drives a Form1 through its child widgets, found by object name, with a RecordingSocket in place
 * of the network link. Each test, and each row of a test with data, gets a fresh window from init
 * and loses it in cleanup, so texts, status and recorded requests do not carry over. The
 * connection tests choose the link's behaviour through attemptOutcome and failOn, click, and then
 * compare the recorded requests, the status label and isConnected. The other tests look at layout,
 * colours, focus, keys, what screen readers are told, and the ways the window closes.
 */
#include "ContrastRatio.h"
#include "DestroyNotify.h"
#include "Form1.h"
#include "RecordingSocket.h"
#include "StatusTexts.h"
#include "WindowFixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <memory>

// Lets LinkState be the type of a column in a test's data, which travels through Qt's metatype
// system.
Q_DECLARE_METATYPE(LinkState)

// The window as it starts, and the "Connection" button against a stand-in
// link that only records what it is asked.
class TestForm1 : public QObject {
    Q_OBJECT

private slots:
    // Qt Test knows init and cleanup by name and calls them around each test, once for every row
    // of data.
    void init();
    void cleanup();

    void startsWithItsControlsInPlace_data();
    void startsWithItsControlsInPlace();
    void startsWithTheWindowsOwnSettings();
    void showsTheColoursOfEachBox();
    void tabsThroughTheControlsInOrder();
    void startsWithTheFocusOnTheAddress();
    void pictureButtonsRedrawAfterARelease_data();
    void pictureButtonsRedrawAfterARelease();
    void namesEveryControlForScreenReaders_data();
    void namesEveryControlForScreenReaders();
    void statusIsReadByItsCurrentText();
    void textBoxesAreReadWhole_data();
    void textBoxesAreReadWhole();
    void enterReturnAndSpacePressAFocusedPictureButton_data();
    void enterReturnAndSpacePressAFocusedPictureButton();
    void fixedBackgroundsKeepTheirTextReadable_data();
    void fixedBackgroundsKeepTheirTextReadable();
    void keepsControlsInPlaceWhenResized();

    void connectionHandsTheTypedTextsToTheLink();
    void connectionFailsWhenAStepFails_data();
    void connectionFailsWhenAStepFails();
    void connectionDoesNothingWhileConnected();
    void connectionStartsOverWithTheCurrentTexts_data();
    void connectionStartsOverWithTheCurrentTexts();
    void unansweredAttemptShowsConnectingUntilItEnds_data();
    void unansweredAttemptShowsConnectingUntilItEnds();
    void controlsWithoutBehaviourChangeNothing();
    void ctrlQClosesTheWindow();
    void windowDestroyedByTheWindowSystemCloses();

private:
    // Finds a control at any depth below the window. A wrong name or a wrong type ends the whole
    // run with qFatal, so callers use the result without a check; QVERIFY could not be used here,
    // because it returns without a value.
    template <typename T> T *control(const char *name) const
    {
        auto *widget = window->findChild<T *>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    QString status() const { return control<QLabel>("Label1")->text(); }
    // The click is handled before this returns, including the window's wait for the link, so
    // callers can check the result on the next line.
    void clickConnection() const
    {
        QTest::mouseClick(control<QAbstractButton>("Command1"), Qt::LeftButton);
    }

    // Not owned: the window holds the socket, and this pointer is good only from init to the reset
    // in cleanup.
    RecordingSocket *link = nullptr;
    WindowFixture window;
};

void TestForm1::init()
{
    auto recorder = std::make_unique<RecordingSocket>();
    // Has to be taken before the move on the next line, which leaves recorder empty.
    link = recorder.get();
    QVERIFY(window.open(std::move(recorder)));
}

void TestForm1::cleanup()
{
    window.reset();
    // The socket went with the window, so the pointer must not outlive this.
    link = nullptr;
}

void TestForm1::startsWithItsControlsInPlace_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    QTest::newRow("Command4") << "Command4"
                              << "Form1" << QRect(360, 264, 89, 25) << "SEND";
    QTest::newRow("Text2") << "Text2"
                           << "Form1" << QRect(16, 272, 337, 18) << "Send Data";
    QTest::newRow("Frame1") << "Frame1"
                            << "Form1" << QRect(16, 288, 433, 89) << "";
    // Geometry is relative to the parent: with Frame1 at x 16, this button starts at x 352 of the
    // window.
    QTest::newRow("Command2") << "Command2"
                              << "Frame1" << QRect(336, 16, 89, 65) << "LED OFF";
    QTest::newRow("Text4") << "Text4"
                           << "Frame1" << QRect(8, 40, 121, 18) << "5000";
    QTest::newRow("Command1") << "Command1"
                              << "Frame1" << QRect(144, 16, 89, 65) << "Connection";
    QTest::newRow("Text1") << "Text1"
                           << "Frame1" << QRect(8, 16, 121, 18) << "192.168.0.3";
    QTest::newRow("Command3") << "Command3"
                              << "Frame1" << QRect(240, 16, 89, 65) << "LED ON";
    // The window starts with the failed text, before anything was tried; later tests rely on that
    // as the first status.
    QTest::newRow("Label1") << "Label1"
                            << "Frame1" << QRect(8, 64, 121, 25) << status::failed;
    // The empty text makes the test skip the comparison, as this label shows a picture.
    QTest::newRow("Image1") << "Image1"
                            << "Form1" << QRect(16, 0, 449, 270) << "";
}

void TestForm1::startsWithItsControlsInPlace()
{
    QFETCH(QString, name);
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    // The temporary byte array lives until the end of the full expression, so the pointer into it
    // is valid during the call.
    const QWidget *widget = control<QWidget>(name.toLatin1().constData());
    QCOMPARE(widget->geometry(), geometry);
    // The window itself is told by its address, so this does not depend on it having an object
    // name.
    const QString parent = widget->parentWidget() == window.get()
        ? QStringLiteral("Form1")
        : widget->parentWidget()->objectName();
    QCOMPARE(parent, parentName);
    // Each kind of control keeps its text elsewhere, so the casts pick the getter. Frame1 matches
    // none of them; its empty title is checked in showsTheColoursOfEachBox.
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        QCOMPARE(button->text(), text);
    else if (const auto *box = qobject_cast<const QLineEdit *>(widget))
        QCOMPARE(box->text(), text);
    else if (const auto *label = qobject_cast<const QLabel *>(widget); label && !text.isEmpty())
        QCOMPARE(label->text(), text);
}

void TestForm1::startsWithTheWindowsOwnSettings()
{
    QVERIFY(window->windowTitle().startsWith(QStringLiteral("Korvane Ethernet - ")));
    // Something must follow the prefix, but the test leaves open what it is.
    QVERIFY(window->windowTitle().size() > QStringLiteral("Korvane Ethernet - ").size());
    QCOMPARE(window->size(), QSize(462, 385));
    QCOMPARE(window->palette().color(QPalette::Window), QColor(Qt::white));
    QVERIFY(window->autoFillBackground());
    QVERIFY(!window->windowIcon().isNull());
    QVERIFY(!window->isConnected());

    const auto *photo = control<QLabel>("Image1");
    // Size in device-independent pixels: a picture of 898 by 540 with a pixel ratio of 2 would
    // also give 449 by 270, so a sharper picture passes too.
    QCOMPARE(photo->pixmap().deviceIndependentSize().toSize(), QSize(449, 270));
    // Paired by index with the names on the next line: Command3 comes second and has 29 by 26.
    const QSize pictureSizes[] = {{34, 32}, {29, 26}, {31, 26}};
    const char *pictureButtons[] = {"Command1", "Command3", "Command2"};
    for (int i = 0; i < 3; ++i) {
        const auto *button = control<QToolButton>(pictureButtons[i]);
        QCOMPARE(button->iconSize(), pictureSizes[i]);
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QVERIFY(!button->icon().isNull());
    }
    // Command4 is a plain push button and not one of the picture buttons.
    QVERIFY(control<QPushButton>("Command4")->icon().isNull());
}

void TestForm1::showsTheColoursOfEachBox()
{
    // A palette with nothing set gives the application's colours, so the comparisons with it hold
    // under whatever theme the test runs.
    const QPalette system;
    const auto *address = control<QLineEdit>("Text1");
    const auto *port = control<QLineEdit>("Text4");
    const auto *sendData = control<QLineEdit>("Text2");
    QCOMPARE(address->palette().color(QPalette::Base), QColor(255, 255, 128));
    QCOMPARE(address->alignment(), Qt::AlignCenter);
    QCOMPARE(port->palette().color(QPalette::Base), QColor(128, 255, 128));
    QCOMPARE(port->alignment(), Qt::AlignCenter);
    QCOMPARE(sendData->palette().color(QPalette::Base), system.color(QPalette::Base));
    // Only the left flag is tested, as the alignment may hold a vertical flag beside it; the two
    // boxes above must match exactly.
    QVERIFY(sendData->alignment() & Qt::AlignLeft);

    const auto *frame = control<QGroupBox>("Frame1");
    QVERIFY(frame->title().isEmpty());
    // Without its own fill, the frame would let the window's white show through. Its background is
    // the theme's Base colour, stored in the Window role that the fill uses.
    QVERIFY(frame->autoFillBackground());
    QCOMPARE(frame->palette().color(QPalette::Window), system.color(QPalette::Base));
    QCOMPARE(frame->palette().color(QPalette::WindowText), system.color(QPalette::WindowText));

    const auto *status = control<QLabel>("Label1");
    QCOMPARE(status->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QCOMPARE(status->alignment(), Qt::AlignCenter);
    // The label leaves its background to the frame, so only its red text is its own.
    QVERIFY(!status->autoFillBackground());
}

void TestForm1::tabsThroughTheControlsInOrder()
{
    // The frame and the status label take no focus; Tab walks the rest in
    // the window's order and wraps round.
    window->activateWindow();
    // The application has a focus widget only while one of its windows is active, so the walk
    // cannot start earlier.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // The first name is repeated at the end to prove that Tab wraps round.
    const char *order[]
        = {"Command3", "Text1", "Command1", "Text4", "Command2", "Text2", "Command4", "Command3"};
    control<QWidget>(order[0])->setFocus(Qt::OtherFocusReason);
    for (const char *name : order) {
        // Checks where the focus is, then presses Tab for the next name. It retries because the
        // focus may arrive a little later.
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), QString::fromLatin1(name));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
}

void TestForm1::startsWithTheFocusOnTheAddress()
{
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // Nothing here sets the focus, so the window must have chosen the address box itself.
    QCOMPARE(QApplication::focusWidget(), control<QWidget>("Text1"));
}

void TestForm1::pictureButtonsRedrawAfterARelease_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("releaseInside");
    // Three buttons with two kinds of release make six rows; addRow builds each name in the manner
    // of printf.
    for (const char *name : {"Command1", "Command2", "Command3"}) {
        QTest::addRow("%s, click", name) << name << true;
        QTest::addRow("%s, released outside", name) << name << false;
    }
}

// The buttons hold back their redraw while a click starts; it must come
// afterwards, whether or not the release made a click.
void TestForm1::pictureButtonsRedrawAfterARelease()
{
    QFETCH(QString, name);
    QFETCH(bool, releaseInside);
    auto *button = control<QAbstractButton>(name.toLatin1().constData());
    // Press and release are sent apart, so that the pressed state between them can be checked.
    QTest::mousePress(button, Qt::LeftButton);
    QVERIFY(button->isDown());
    // The point (-5, -5) lies outside the button, where Qt lets the button come up without a
    // click.
    QTest::mouseRelease(
        button, Qt::LeftButton, {}, releaseInside ? button->rect().center() : QPoint(-5, -5));
    QVERIFY(!button->isDown());
    // A widget whose updates are off is not painted, so a button that stayed in that state would
    // keep its old look.
    QVERIFY(button->updatesEnabled());
}

void TestForm1::namesEveryControlForScreenReaders_data()
{
    // Winsock1, the eleventh control, is no widget and shows nothing.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("accessibleName");
    QTest::addColumn<QString>("description");

    // Shared by Command4 and Text2, the controls that are described as doing nothing. An empty
    // description in another row means that there must be none.
    const QString inert = QStringLiteral("Does nothing in this version");
    QTest::newRow("Command1") << "Command1" << QAccessible::Button << "Connection"
                              << "";
    QTest::newRow("Command2") << "Command2" << QAccessible::Button << "LED OFF"
                              << "";
    QTest::newRow("Command3") << "Command3" << QAccessible::Button << "LED ON"
                              << "";
    QTest::newRow("Command4") << "Command4" << QAccessible::Button << "SEND" << inert;
    QTest::newRow("Text1") << "Text1" << QAccessible::EditableText << "Board IP address"
                           << "";
    QTest::newRow("Text4") << "Text4" << QAccessible::EditableText << "Board TCP port"
                           << "";
    QTest::newRow("Text2") << "Text2" << QAccessible::EditableText << "Send Data"
                           << inert + QStringLiteral(": it is never sent");
    // The accessible name of the status label is its current text, not a fixed label, so it
    // changes along with the status.
    QTest::newRow("Label1") << "Label1" << QAccessible::StatusBar << status::failed << "";
    QTest::newRow("Frame1") << "Frame1" << QAccessible::Grouping << "Board connection"
                            << "";
    QTest::newRow("Image1") << "Image1" << QAccessible::Graphic << "Photograph of the board"
                            << "A green circuit board seen from above, with an Ethernet jack, a "
                               "USB socket and a large microcontroller";
}

void TestForm1::namesEveryControlForScreenReaders()
{
    QFETCH(QString, name);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, accessibleName);
    QFETCH(QString, description);
    // Qt keeps and deletes this interface; the test only borrows it.
    QAccessibleInterface *face
        = QAccessible::queryAccessibleInterface(control<QWidget>(name.toLatin1().constData()));
    QVERIFY(face);
    QCOMPARE(face->role(), role);
    QCOMPARE(face->text(QAccessible::Name), accessibleName);
    QCOMPARE(face->text(QAccessible::Description), description);
}

// What a screen reader reads for the status line after each change. (That
// each change is also announced shows on the real accessibility bus, in the
// real-window test: the offscreen platform has no bus to tell.)
void TestForm1::statusIsReadByItsCurrentText()
{
    QAccessibleInterface *status = QAccessible::queryAccessibleInterface(control<QLabel>("Label1"));
    QVERIFY(status);
    // What screen readers speak unasked: a notification named by the status.
    QAccessibleInterface *announcer
        = QAccessible::queryAccessibleInterface(control<QWidget>("StatusAnnouncer"));
    QVERIFY(announcer);
    QCOMPARE(announcer->role(), QAccessible::Notification);
    // The list begins with the text shown at the start, so it holds one entry more than there are
    // changes.
    QStringList heard = {status->text(QAccessible::Name)};
    // Compares both names after a change and notes the status. A failed QCOMPARE leaves only the
    // lambda, not the test, but the entry is then missing from heard and the final comparison
    // fails as well.
    const auto listen = [&] {
        QCOMPARE(announcer->text(QAccessible::Name), status->text(QAccessible::Name));
        heard << status->text(QAccessible::Name);
    };

    // Walks the link through its states: a pending attempt, a late answer, a loss, then an attempt
    // that succeeds at once. After each step the label and the announcer must agree.
    link->attemptOutcome = LinkState::Connecting;
    clickConnection();
    listen();
    link->establish();
    listen();
    link->loseConnection();
    listen();
    link->attemptOutcome = LinkState::Established;
    clickConnection();
    listen();
    // Makes the next send fail while the connection is up; pressing LED ON then leads to the text
    // for a failed send, which differs from the one for a failed connection.
    link->failOn = QStringLiteral("SendData");
    QTest::mouseClick(control<QAbstractButton>("Command3"), Qt::LeftButton);
    listen();

    // The first status and the five changes, in order. The failed text appears twice, at the start
    // and after the loss.
    const QStringList expected = {status::failed, status::connecting, status::ok, status::failed,
        status::ok, status::sendFailed};
    QCOMPARE(heard, expected);
    // A screen reader reading the status bar reads its name and what lies
    // inside: the announcer takes no room there, so the status is read once.
    QVERIFY(announcer->rect().isEmpty());
    // A frame, whose title and status bar a screen reader's keys read.
    QCOMPARE(QAccessible::queryAccessibleInterface(window.get())->role(), QAccessible::Window);
}

void TestForm1::textBoxesAreReadWhole_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("address") << "Text1"
                             << "127.0.0.1";
    QTest::newRow("port") << "Text4"
                          << "5098";
    QTest::newRow("Send Data") << "Text2"
                               << "Send Data";
}

// Orca speaks a box as the runs of equal text attributes that it joins
// from the first character on: each run must reach to the end of the
// text, or the last character goes unspoken.
void TestForm1::textBoxesAreReadWhole()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    auto *box = control<QLineEdit>(name.toLatin1().constData());
    box->setText(text);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(box);
    QVERIFY(face);
    QAccessibleTextInterface *boxText = face->textInterface();
    QVERIFY(boxText);
    // The box must offer editing to assistive tools both as an interface and as a state.
    QVERIFY(face->editableTextInterface());
    QVERIFY(face->state().editable);
    QCOMPARE(face->text(QAccessible::Value), text);
    QCOMPARE(boxText->characterCount(), text.size());
    for (int offset = 0; offset < text.size(); ++offset) {
        // Starting at -1 makes a call that leaves the outputs untouched fail the comparisons,
        // since -1 is no valid result.
        int start = -1;
        int end = -1;
        boxText->attributes(offset, &start, &end);
        QCOMPARE(start, 0);
        QCOMPARE(end, text.size());
        // The box holds a single line, so the line around any offset is the whole text.
        QCOMPARE(boxText->textAtOffset(offset, QAccessible::LineBoundary, &start, &end), text);
    }
    QCOMPARE(boxText->text(0, boxText->characterCount()), text);

    boxText->setSelection(0, 1, 3);
    int start = -1;
    int end = -1;
    boxText->selection(0, &start, &end);
    QCOMPARE(box->selectedText(), text.mid(1, 2));
    QCOMPARE(std::pair(start, end), std::pair(1, 3));
    boxText->setCursorPosition(2);
    QCOMPARE(boxText->cursorPosition(), 2);
    // The characters lie inside the box, left to right.
    const QRect boxOnScreen(box->mapToGlobal(QPoint(0, 0)), box->size());
    // Character rectangles are in screen coordinates, which is why the box was mapped to the
    // screen first.
    QVERIFY(boxOnScreen.contains(boxText->characterRect(0)));
    // QRect::right() is the last column inside the rectangle, so neighbours that touch without
    // overlapping pass.
    QVERIFY(boxText->characterRect(1).left() >= boxText->characterRect(0).right());
    // The way back: the middle of the second character must lead to offset 1.
    QCOMPARE(boxText->offsetAtPoint(boxText->characterRect(1).center()), 1);
}

void TestForm1::enterReturnAndSpacePressAFocusedPictureButton_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // Three buttons with three keys make nine rows.
    for (const char *name : {"Command1", "Command2", "Command3"}) {
        // Keys are stored as int to fit the column, and the test turns them back into Qt::Key.
        QTest::addRow("%s, Space", name) << name << int(Qt::Key_Space) << Qt::KeyboardModifiers();
        QTest::addRow("%s, Return", name) << name << int(Qt::Key_Return) << Qt::KeyboardModifiers();
        // Qt tells the two keys apart: the main one is Key_Return, the keypad's is Key_Enter and
        // comes with the keypad modifier.
        QTest::addRow("%s, keypad Enter", name)
            << name << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier);
    }
}

void TestForm1::enterReturnAndSpacePressAFocusedPictureButton()
{
    QFETCH(QString, name);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    auto *button = control<QAbstractButton>(name.toLatin1().constData());
    window->activateWindow();
    // Without an active window the button would not really hold the focus that this test is about.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    button->setFocus(Qt::TabFocusReason);
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    QTest::keyClick(button, Qt::Key(key), modifiers);
    // Exactly one click: acting on both the press and the release of the key would give two.
    QCOMPARE(clicks.count(), 1);
}

namespace {

// Stands for a dark desktop theme: nearly white text (0xf0) on dark grey (0x35 and 0x2d). Each
// setColor call without a group covers the active, inactive and disabled colours alike.
QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::WindowText, QColor(0xf0, 0xf0, 0xf0));
    dark.setColor(QPalette::Base, QColor(0x2d, 0x2d, 0x2d));
    dark.setColor(QPalette::Text, QColor(0xf0, 0xf0, 0xf0));
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, QColor(0xf0, 0xf0, 0xf0));
    return dark;
}

} // namespace

void TestForm1::fixedBackgroundsKeepTheirTextReadable_data()
{
    QTest::addColumn<bool>("darkTheme");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPalette::ColorRole>("background");
    QTest::addColumn<QPalette::ColorRole>("text");
    // Two themes with four places each make eight rows.
    for (const bool dark : {false, true}) {
        const char *theme = dark ? "dark" : "light";
        QTest::addRow("%s, window", theme)
            << dark << "Form1" << QPalette::Window << QPalette::WindowText;
        // The frame's fill is in its Window role, so it is measured like the window; the two boxes
        // paint Base behind Text.
        QTest::addRow("%s, frame", theme)
            << dark << "Frame1" << QPalette::Window << QPalette::WindowText;
        QTest::addRow("%s, address", theme) << dark << "Text1" << QPalette::Base << QPalette::Text;
        QTest::addRow("%s, port", theme) << dark << "Text4" << QPalette::Base << QPalette::Text;
    }
}

void TestForm1::fixedBackgroundsKeepTheirTextReadable()
{
    QFETCH(bool, darkTheme);
    QFETCH(QString, name);
    QFETCH(QPalette::ColorRole, background);
    QFETCH(QPalette::ColorRole, text);
    // Kept so that the application's palette can be put back, as it is shared by all the tests in
    // this process.
    const QPalette system = QApplication::palette();
    if (darkTheme)
        QApplication::setPalette(darkPalette());
    // A window of its own, because the one from init was built before the palette changed. The
    // theme has to be in place before this line for the constructor to meet it.
    const Form1 themed(std::make_unique<RecordingSocket>());
    // Put back before the first check, since a failing check returns at once and would leave the
    // dark palette to the tests that follow.
    QApplication::setPalette(system);

    // findChild looks only below the window, so the window itself has to be picked by hand.
    const QWidget *widget
        = name == QLatin1String("Form1") ? &themed : themed.findChild<QWidget *>(name);
    QVERIFY(widget);
    const QPalette palette = widget->palette();
    const double ratio = contrastRatio(palette.color(background), palette.color(text));
    // 4.5 to 1 is the least contrast that WCAG level AA asks for text of normal size. Equal
    // colours give 1, black on white gives 21.
    QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("contrast %1 to 1").arg(ratio, 0, 'f', 2)));
}

void TestForm1::keepsControlsInPlaceWhenResized()
{
    const QRect before = control<QWidget>("Frame1")->geometry();
    window->resize(800, 600);
    // A window system may carry out a resize later than the call, so the size is waited for before
    // the controls are compared.
    QTRY_COMPARE(window->size(), QSize(800, 600));
    QCOMPARE(control<QWidget>("Frame1")->geometry(), before);
    // Command4 sits directly on the window while Frame1 holds controls of its own, so both levels
    // are covered.
    QCOMPARE(control<QWidget>("Command4")->geometry(), QRect(360, 264, 89, 25));
}

void TestForm1::connectionHandsTheTypedTextsToTheLink()
{
    QElapsedTimer clock;
    // The click is handled inside clickConnection, so the clock spans the window's whole reaction,
    // including its pause.
    clock.start();
    clickConnection();
    QVERIFY2(clock.elapsed() >= 100, "the window settles for 100 ms before it reports");

    // The stand-in never touches the network: these are only recorded.
    const QStringList expected = {"setRemoteHost 192.168.0.3", "setRemotePort 5000", "Connect"};
    // The order counts too: host, then port, then the attempt.
    QCOMPARE(link->requests, expected);
    QVERIFY(window->isConnected());
    QCOMPARE(status(), status::ok);
}

void TestForm1::connectionFailsWhenAStepFails_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("portText");
    QTest::addColumn<QString>("failOn");
    // Tells a failure of the attempt itself, seen after the wait, from a request that fails at
    // once.
    QTest::addColumn<bool>("attemptFails");
    QTest::addColumn<QStringList>("requests");

    // The host is handed over before the port text is read, so a port that is no number leaves
    // just this one request.
    const QStringList hostOnly = {"setRemoteHost 127.0.0.5"};
    QTest::newRow("empty port") << "127.0.0.5"
                                << ""
                                << "" << false << hostOnly;
    QTest::newRow("letters") << "127.0.0.5"
                             << "port"
                             << "" << false << hostOnly;
    // One more than 2147483647, the largest signed 32-bit number, so the text fails as a number
    // before the link sees it.
    QTest::newRow("past 32 bits") << "127.0.0.5"
                                  << "2147483648"
                                  << "" << false << hostOnly;
    // A number below zero is still a number: the window passes it on and leaves the refusal to the
    // link.
    QTest::newRow("link refuses port")
        << "127.0.0.5"
        << "-1"
        << "setRemotePort" << false << QStringList{"setRemoteHost 127.0.0.5", "setRemotePort -1"};
    // The host is handed over exactly as typed. The two blanks in the expected request are the
    // recorder's separator and the one typed.
    QTest::newRow("link refuses host")
        << " odd host "
        << "5000"
        << "setRemoteHost" << false << QStringList{"setRemoteHost  odd host "};
    // 70000 fits into 32 bits and passes as a number, although it is no valid port; the failure
    // comes only with Connect.
    QTest::newRow("connect raises")
        << "127.0.0.5"
        << "70000"
        << "Connect" << false
        << QStringList{"setRemoteHost 127.0.0.5", "setRemotePort 70000", "Connect"};
    // The blanks are dropped and 5001.5 becomes 5002. An empty host is passed on as it is, and all
    // three requests succeed; what fails is the state of the link after the wait.
    QTest::newRow("attempt failed during the wait")
        << ""
        << " 5001.5 "
        << "" << true << QStringList{"setRemoteHost ", "setRemotePort 5002", "Connect"};
}

void TestForm1::connectionFailsWhenAStepFails()
{
    QFETCH(QString, host);
    QFETCH(QString, portText);
    QFETCH(QString, failOn);
    QFETCH(bool, attemptFails);
    QFETCH(QStringList, requests);

    control<QLineEdit>("Text1")->setText(host);
    control<QLineEdit>("Text4")->setText(portText);
    link->failOn = failOn;
    link->attemptOutcome = attemptFails ? LinkState::Down : LinkState::Established;
    clickConnection();

    // The request that failed is recorded too, so the list ends with the step where the click
    // stopped.
    QCOMPARE(link->requests, requests);
    QVERIFY(!window->isConnected());
    QCOMPARE(status(), status::failed);
}

void TestForm1::connectionDoesNothingWhileConnected()
{
    clickConnection();
    const QStringList afterFirstClick = link->requests;
    // Texts that would show up if the click did anything: a new host would add a request, and
    // letters as the port would turn the status to failed.
    control<QLineEdit>("Text1")->setText(QStringLiteral("127.0.0.9"));
    control<QLineEdit>("Text4")->setText(QStringLiteral("letters"));
    clickConnection();

    QCOMPARE(link->requests, afterFirstClick);
    QVERIFY(window->isConnected());
    QCOMPARE(status(), status::ok);
}

// After a failed click, a lost connection or during an attempt still
// unanswered, "Connection" starts a new attempt with the texts as they are
// now: the user may have mended a typo.
void TestForm1::connectionStartsOverWithTheCurrentTexts_data()
{
    QTest::addColumn<QString>("firstPort");
    QTest::addColumn<LinkState>("firstOutcome");
    QTest::addColumn<bool>("thenLost"); // the first connection ends afterwards
    QTest::addColumn<QString>("firstStatus");
    QTest::addColumn<bool>("firstConnected");

    // "none" is the text typed as the port. It is no number, so the click stops before Connect and
    // the outcome in this row is never used.
    QTest::newRow("after a failed click")
        << "none" << LinkState::Established << false << status::failed << false;
    QTest::newRow("after the connection was lost")
        << "5000" << LinkState::Established << true << status::failed << false;
    // While an attempt is pending, isConnected already answers true, yet a second click must still
    // start over. The block against repeated clicks therefore cannot rest on isConnected alone.
    QTest::newRow("during an unanswered attempt")
        << "5000" << LinkState::Connecting << false << status::connecting << true;
}

void TestForm1::connectionStartsOverWithTheCurrentTexts()
{
    QFETCH(QString, firstPort);
    QFETCH(LinkState, firstOutcome);
    QFETCH(bool, thenLost);
    QFETCH(QString, firstStatus);
    QFETCH(bool, firstConnected);

    control<QLineEdit>("Text1")->setText(QStringLiteral("127.0.0.5"));
    control<QLineEdit>("Text4")->setText(firstPort);
    link->attemptOutcome = firstOutcome;
    clickConnection();
    if (thenLost) {
        // Proves that there was a connection to lose; the failed text afterwards would otherwise
        // say nothing, as the window starts with it.
        QCOMPARE(status(), status::ok);
        link->loseConnection();
    }
    QCOMPARE(status(), firstStatus);
    QCOMPARE(window->isConnected(), firstConnected);

    control<QLineEdit>("Text1")->setText(QStringLiteral("127.0.0.6"));
    control<QLineEdit>("Text4")->setText(QStringLiteral("6000"));
    // Drops what the first click recorded, so that the comparison below sees the second attempt
    // alone.
    link->requests.clear();
    // Needed for the row that left the link set to Connecting.
    link->attemptOutcome = LinkState::Established;
    clickConnection();

    const QStringList expected = {"setRemoteHost 127.0.0.6", "setRemotePort 6000", "Connect"};
    QCOMPARE(link->requests, expected);
    QVERIFY(window->isConnected());
    QCOMPARE(status(), status::ok);
}

void TestForm1::unansweredAttemptShowsConnectingUntilItEnds_data()
{
    QTest::addColumn<bool>("answered");
    // The status text expected once the attempt has ended.
    QTest::addColumn<QString>("finally");
    QTest::newRow("answered late") << true << status::ok;
    QTest::newRow("fails late") << false << status::failed;
}

void TestForm1::unansweredAttemptShowsConnectingUntilItEnds()
{
    QFETCH(bool, answered);
    QFETCH(QString, finally);
    // The attempt outlasts the wait inside the click, so the click ends with the connecting text.
    // From then on only the link's news can change it.
    link->attemptOutcome = LinkState::Connecting;
    clickConnection();
    QCOMPARE(status(), status::connecting);

    if (answered)
        link->establish();
    else
        link->loseConnection();
    // No second click happens here: the status must follow the link's news by itself.
    QCOMPARE(status(), finally);
    QCOMPARE(window->isConnected(), answered);
}

void TestForm1::controlsWithoutBehaviourChangeNothing()
{
    QTest::mouseClick(control<QAbstractButton>("Command4"), Qt::LeftButton);
    // Typing changes the box's own text and must reach nothing else.
    QTest::keyClicks(control<QLineEdit>("Text2"), QStringLiteral(" more"));
    QTest::mouseClick(control<QWidget>("Label1"), Qt::LeftButton);
    QTest::mouseClick(control<QWidget>("Image1"), Qt::LeftButton);
    QTest::mouseClick(control<QWidget>("Frame1"), Qt::LeftButton);

    // Stays empty only if none of these controls asked the link for anything, not even to close.
    QVERIFY(link->requests.isEmpty());
    QVERIFY(!window->isConnected());
    QCOMPARE(status(), status::failed);
    QCOMPARE(control<QLineEdit>("Text1")->text(), QStringLiteral("192.168.0.3"));
    QCOMPARE(control<QLineEdit>("Text4")->text(), QStringLiteral("5000"));
}

// Through the same close as the title bar's button: the link is let go.
void TestForm1::ctrlQClosesTheWindow()
{
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // Sent to the address box, which handles keys itself, so the shortcut must work while a text
    // box has the focus.
    QTest::keyClick(control<QLineEdit>("Text1"), Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!window->isVisible());
    // The window is hidden but not yet destroyed, so its link and its controls can still be read.
    QCOMPARE(link->requests.last(), QStringLiteral("Close"));
    // The key must not have been typed into the box as well.
    QCOMPARE(control<QLineEdit>("Text1")->text(), QStringLiteral("192.168.0.3"));
}

// Another X11 client may destroy the window without asking it to close
// (xdotool windowclose): the X server tells its owner with DestroyNotify.
void TestForm1::windowDestroyedByTheWindowSystemCloses()
{
    // X11 window ids are 32 bits wide, while winId() returns a wider type on 64-bit systems.
    const auto ownWindow = quint32(window->winId());

    // News about another window must be ignored: the number next to the window's own stands for
    // one, and neither the window nor the link may react.
    tellWindowDestroyed(ownWindow + 1);
    QVERIFY(window->isVisible());
    QVERIFY(link->requests.isEmpty());

    tellWindowDestroyed(ownWindow);
    // Waits, as the close may come only after the event loop has run.
    QTRY_VERIFY(!window->isVisible());
    // The list must hold Close once and nothing else, so the link is let go a single time.
    QCOMPARE(link->requests, QStringList{"Close"});
}

// The application object made here lasts for the whole run, which is why a test that changes its
// palette has to put it back.
QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
