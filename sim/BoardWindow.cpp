#include "BoardWindow.h"

#include "AccessibleFactory.h"
#include "BoardSimulator.h"
#include "DestroyedWindowWatch.h"
#include "LedCommand.h"
#include "QuitShortcut.h"
#include "StatusLine.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontDatabase>
#include <QFormLayout>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

namespace {

const QString darkPicture = QStringLiteral(":/sim/assets/board-dark.jpg");
const QString litPicture = QStringLiteral(":/sim/assets/board-lit.jpg");
constexpr int visibleLines = 8;
// How many clients are named; more are counted, so that however many come,
// the list keeps its few lines and the board's picture its room.
constexpr qsizetype namedClients = 3;

// The window is a frame on the accessibility bus, as the program's is, so
// that a screen reader's keys find its title and its status bar, the LED's
// state (Qt makes a plain widget window a filler).
QAccessibleInterface *accessibleFor(const QString &className, QObject *object)
{
    // Null leaves the object to the other factories and to Qt, so other classes keep their usual
    // interfaces.
    if (className != QLatin1String("BoardWindow") || !object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    return widget->isWindow() ? new QAccessibleWidget(widget, QAccessible::Window) : nullptr;
}

void installAccessibility()
{
    // The initialiser of a static local runs once per process, so a second window installs nothing
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFor);
        return true;
    }();
    Q_UNUSED(installed);
}

// Through QIcon, so that the twice-size rendering serves high-DPI screens.
QPixmap picture(const QString &path, qreal devicePixelRatio)
{
    // The file's own size is the size in logical pixels: at a ratio of 2, a picture of 300 by 200
    // is asked for in 600 by 400 pixels and still fills 300 by 200.
    return QIcon(path).pixmap(QImageReader(path).size(), devicePixelRatio);
}

// The window is white with black text whatever the theme, as the
// program's is, round the board's picture on white; the list of lines, like
// the program's boxes, takes the theme's own colours.
void setWhiteWithBlackText(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    widget->setPalette(palette);
}

QString clientsText(const QStringList &names)
{
    if (names.isEmpty())
        return QStringLiteral("waiting");
    if (names.size() <= namedClients)
        return names.join(QStringLiteral(", "));
    return QStringLiteral("%1 and %2 more")
        .arg(names.first(namedClients).join(QStringLiteral(", ")))
        .arg(names.size() - namedClients);
}

} // namespace

BoardWindow::BoardWindow(const BoardSimulator &board, QWidget *parent) : QWidget(parent)
{
    // Before the window or its status line is first seen on the bus.
    installAccessibility();
    installAccessibleFactory();
    setWindowTitle(QStringLiteral("Korvane board simulator - %1").arg(board.listeningOn()));
    setWindowIcon(QIcon(QStringLiteral(":/sim/assets/korvane-ethernet.ico")));
    setWhiteWithBlackText(this);
    setAutoFillBackground(true);
    createControls(board.listeningOn());
    new QuitShortcut(this);
    // A window that the window system destroyed is gone as if closed.
    connect(new DestroyedWindowWatch(this), &DestroyedWindowWatch::windowDestroyed, this,
        &QWidget::close);

    redrawTimer_.setSingleShot(true);
    connect(&redrawTimer_, &QTimer::timeout, this, &BoardWindow::redraw);
    announcementTimer_.setSingleShot(true);
    announcementTimer_.setInterval(announcementGap);
    connect(&announcementTimer_, &QTimer::timeout, this, &BoardWindow::announceLamp);

    connect(&board, &BoardSimulator::commandTaken, this, &BoardWindow::takeCommand);
    connect(&board, &BoardSimulator::clientConnected, this, &BoardWindow::addClient);
    connect(&board, &BoardSimulator::clientDisconnected, this, &BoardWindow::removeClient);
    connect(&board, &BoardSimulator::printed, this, &BoardWindow::takeLine);
}

QString BoardWindow::lampText(bool lit)
{
    return lit ? QStringLiteral("LED ON") : QStringLiteral("LED OFF");
}

void BoardWindow::createControls(const QString &listeningOn)
{
    darkBoard_ = picture(darkPicture, devicePixelRatioF());
    litBoard_ = picture(litPicture, devicePixelRatioF());
    picture_ = new QLabel(this);
    picture_->setObjectName(QStringLiteral("board"));
    picture_->setPixmap(darkBoard_);
    // Whatever the lines below it take, the board is always seen whole.
    picture_->setFixedSize(darkBoard_.deviceIndependentSize().toSize());
    picture_->setAccessibleName(QStringLiteral("The board"));
    picture_->setAccessibleDescription(
        QStringLiteral("A green circuit board seen from above; its LED1, at the top right, is "
                       "lit after LED ON and dark after LED OFF"));

    lampState_ = new StatusLine(this);
    lampState_->setObjectName(QStringLiteral("lampState"));
    lampState_->setText(lampText(false));
    announced_ = lampState_->text();
    lampState_->setAlignment(Qt::AlignCenter);
    lampState_->setAccessibleDescription(QStringLiteral("LED1"));
    QFont bold = lampState_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.25);
    lampState_->setFont(bold);

    auto *listening = new QLabel(listeningOn, this);
    listening->setObjectName(QStringLiteral("listeningOn"));
    listening->setTextInteractionFlags(Qt::TextSelectableByMouse);
    clients_ = new QLabel(clientsText({}), this);
    clients_->setObjectName(QStringLiteral("clients"));
    clients_->setWordWrap(true);
    clients_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    lines_ = new QPlainTextEdit(this);
    lines_->setObjectName(QStringLiteral("lines"));
    lines_->setReadOnly(true);
    lines_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    lines_->setLineWrapMode(QPlainTextEdit::NoWrap);
    lines_->setMaximumBlockCount(keptLines);
    lines_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    lines_->setAccessibleName(QStringLiteral("Last lines printed"));
    lines_->setMinimumHeight(lines_->fontMetrics().lineSpacing() * visibleLines
        + 2 * (lines_->frameWidth() + static_cast<int>(lines_->document()->documentMargin())));

    auto *facts = new QFormLayout;
    facts->addRow(QStringLiteral("Listening on:"), listening);
    facts->addRow(QStringLiteral("Clients:"), clients_);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(picture_, 0, Qt::AlignHCenter);
    layout->addWidget(lampState_);
    layout->addLayout(facts);
    auto *linesTitle = new QLabel(QStringLiteral("Last lines printed:"), this);
    linesTitle->setBuddy(lines_);
    layout->addWidget(linesTitle);
    layout->addWidget(lines_, 1);
}

void BoardWindow::takeCommand(quint8 value)
{
    if (value != LedCommand::on && value != LedCommand::off)
        return;
    // Only the latest state is kept: on a dark board, ON and OFF within one frame leave lit_ equal
    // to drawnLit_, and the picture is not touched.
    lit_ = value == LedCommand::on;
    scheduleRedraw();
}

void BoardWindow::addClient(const QString &name)
{
    clientNames_.append(name);
    clientsChanged_ = true;
    scheduleRedraw();
}

void BoardWindow::removeClient(const QString &name)
{
    clientNames_.removeOne(name);
    clientsChanged_ = true;
    scheduleRedraw();
}

void BoardWindow::takeLine(const QString &line)
{
    linesToDraw_.append(line);
    // Lines beyond keptLines would push each other out of the list anyway, so a burst of 500
    // between two frames costs the drawing of 200.
    if (linesToDraw_.size() > keptLines)
        linesToDraw_.removeFirst();
    scheduleRedraw();
}

// Whatever comes before the next frame is drawn with it.
void BoardWindow::scheduleRedraw()
{
    // A pending redraw is left to run; restarting it would put drawing off for as long as events
    // kept coming.
    if (redrawTimer_.isActive())
        return;
    // Falls back to 60 Hz when there is no screen or it gives no usable rate; 1000 / 60 is cut to
    // 16 ms.
    const qreal rate = screen() ? screen()->refreshRate() : 60;
    redrawTimer_.start(static_cast<int>(1000 / (rate > 0 ? rate : 60)));
}

void BoardWindow::redraw()
{
    if (drawnLit_ != lit_) {
        drawnLit_ = lit_;
        picture_->setPixmap(drawnLit_ ? litBoard_ : darkBoard_);
        announceLamp();
    }
    if (clientsChanged_) {
        clients_->setText(clientsText(clientNames_));
        clientsChanged_ = false;
    }
    if (!linesToDraw_.isEmpty()) {
        lines_->appendPlainText(linesToDraw_.join(u'\n'));
        linesToDraw_.clear();
    }
}

// The state in words follows the picture, at most once an announcement
// gap; after a storm, the last state is told once the gap is over.
void BoardWindow::announceLamp()
{
    const QString drawn = lampText(drawnLit_);
    // During the gap nothing is lost: the timer calls this again and compares the state drawn by
    // then. ON told at 0 ms and OFF drawn at 50 ms gives OFF at 250 ms; if ON is back by then,
    // nothing is told.
    if (drawn == announced_ || announcementTimer_.isActive())
        return;
    lampState_->announce(drawn);
    announced_ = drawn;
    announcementTimer_.start();
    emit lampAnnounced(drawn);
}
