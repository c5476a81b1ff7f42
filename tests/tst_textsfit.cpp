#include "BoardSimulator.h"
#include "BoardWindow.h"
#include "Form1.h"
#include "RecordingSocket.h"
#include "StatusTexts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>
#include <QTextStream>

#include <memory>

// Both windows with the desktop's font at the usual 9 pt and larger: every
// text the user may see is whole in its control.
class TestTextsFit : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void programWindowShowsEveryTextWhole_data();
    void programWindowShowsEveryTextWhole();
    void simulatorWindowShowsEveryTextWhole_data();
    void simulatorWindowShowsEveryTextWhole();

private:
    void useFontOf(int pointSize);

    QFont usualFont;
};

namespace {

// The room that a control leaves for its text: without frame and margins.
QRect textRoomOf(const QWidget *widget)
{
    if (const auto *box = qobject_cast<const QLineEdit *>(widget)) {
        QStyleOptionFrame option;
        option.initFrom(box);
        option.lineWidth = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box);
        // Qt's line edit keeps two pixels either side of its text.
        return box->style()
            ->subElementRect(QStyle::SE_LineEditContents, &option, box)
            .adjusted(2, 0, -2, 0);
    }
    return widget->contentsRect();
}

// Fails with the text, its size and its room when it does not fit.
bool fits(const QWidget *widget, const QString &text, QByteArray *why)
{
    const QSize needed = QFontMetrics(widget->font()).size(Qt::TextSingleLine, text);
    const QRect room = textRoomOf(widget);
    *why = QStringLiteral("'%1' needs %2 x %3 px in %4's %5 x %6")
               .arg(text)
               .arg(needed.width())
               .arg(needed.height())
               .arg(widget->objectName())
               .arg(room.width())
               .arg(room.height())
               .toUtf8();
    return needed.width() <= room.width() && needed.height() <= room.height();
}

// A picture button lays out its picture above its caption: its whole
// content must fit the button, or the style elides the caption.
bool fitsWhole(const QAbstractButton *button, QByteArray *why)
{
    const QSize needed = button->sizeHint();
    *why = QStringLiteral("%1 needs %2 x %3 px, has %4 x %5")
               .arg(button->objectName())
               .arg(needed.width())
               .arg(needed.height())
               .arg(button->width())
               .arg(button->height())
               .toUtf8();
    return needed.width() <= button->width() && needed.height() <= button->height();
}

} // namespace

void TestTextsFit::init()
{
    usualFont = QApplication::font();
}

void TestTextsFit::cleanup()
{
    QApplication::setFont(usualFont);
}

void TestTextsFit::useFontOf(int pointSize)
{
    QFont font = usualFont;
    font.setPointSize(pointSize);
    QApplication::setFont(font);
}

void TestTextsFit::programWindowShowsEveryTextWhole_data()
{
    QTest::addColumn<int>("pointSize");
    for (const int size : {9, 11, 12, 14})
        QTest::addRow("%d pt", size) << size;
}

void TestTextsFit::programWindowShowsEveryTextWhole()
{
    QFETCH(int, pointSize);
    useFontOf(pointSize);
    Form1 window(std::make_unique<RecordingSocket>());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QByteArray why;

    for (const char *name : {"Command1", "Command2", "Command3"}) {
        const auto *button = window.findChild<QAbstractButton *>(QString::fromLatin1(name));
        QVERIFY2(fitsWhole(button, &why), why);
    }
    const auto *send = window.findChild<QAbstractButton *>(QStringLiteral("Command4"));
    QVERIFY2(fits(send, send->text(), &why), why);
    for (const char *name : {"Text1", "Text2", "Text4"}) {
        const auto *box = window.findChild<QLineEdit *>(QString::fromLatin1(name));
        QVERIFY2(fits(box, box->text(), &why), why);
    }
    const auto *status = window.findChild<QLabel *>(QStringLiteral("Label1"));
    for (const QString &text : {status::failed, status::connecting, status::ok, status::sendFailed})
        QVERIFY2(fits(status, text, &why), why);
    // The status line still sits on the frame's bottom edge.
    QCOMPARE(status->geometry().bottom(), status->parentWidget()->height() - 1);
}

void TestTextsFit::simulatorWindowShowsEveryTextWhole_data()
{
    programWindowShowsEveryTextWhole_data();
}

void TestTextsFit::simulatorWindowShowsEveryTextWhole()
{
    QFETCH(int, pointSize);
    useFontOf(pointSize);
    QString printed;
    QTextStream out(&printed);
    SimulatorOptions options;
    options.port = 0;
    BoardSimulator board(options, out);
    QString error;
    QVERIFY2(board.listen(&error), qPrintable(error));
    BoardWindow window(board);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QByteArray why;

    for (const QLabel *label : window.findChildren<QLabel *>()) {
        if (label->text().isEmpty())
            continue; // the board's picture
        QVERIFY2(fits(label, label->text(), &why), why);
    }
    const auto *lamp = window.findChild<QLabel *>(QStringLiteral("lampState"));
    for (const bool lit : {false, true})
        QVERIFY2(fits(lamp, BoardWindow::lampText(lit), &why), why);
    board.stop();
}

QTEST_MAIN(TestTextsFit)
#include "tst_textsfit.moc"
