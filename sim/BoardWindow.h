#pragma once

#include <QPixmap>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>

class BoardSimulator;
class QLabel;
class QPlainTextEdit;
class StatusLine;

// The simulator's window: the board with its LED lit after "LED ON" and
// dark after "LED OFF" (any other value leaves it as it is), the LED's
// state in words, where the simulator listens, the clients connected now
// (the first few by name, the rest counted), and the last lines it printed.
//
// A storm of commands is not drawn command by command: what changed is
// drawn at the screen's rate, and the LED's state is announced to screen
// readers a few times a second at most, its last state always.
class BoardWindow : public QWidget {
    Q_OBJECT

public:
    // How long an announcement of the LED's state holds off the next.
    static constexpr std::chrono::milliseconds announcementGap{250};
    // How many printed lines the list keeps.
    static constexpr int keptLines = 200;

    explicit BoardWindow(const BoardSimulator &board, QWidget *parent = nullptr);

    // The texts that the LED's state is told in.
    static QString lampText(bool lit);

signals:
    // The LED's state was announced to screen readers.
    void lampAnnounced(const QString &text);

private:
    void takeCommand(quint8 value);
    void addClient(const QString &name);
    void removeClient(const QString &name);
    void takeLine(const QString &line);

    void scheduleRedraw();
    void redraw();
    void announceLamp();

    void createControls(const QString &listeningOn);

    QLabel *picture_ = nullptr;
    StatusLine *lampState_ = nullptr;
    QLabel *clients_ = nullptr;
    QPlainTextEdit *lines_ = nullptr;
    QPixmap darkBoard_;
    QPixmap litBoard_;

    // What the simulator has told, and what of it is drawn.
    bool lit_ = false;
    bool drawnLit_ = false;
    QStringList clientNames_;
    bool clientsChanged_ = false;
    QStringList linesToDraw_;
    QTimer redrawTimer_;

    QString announced_;
    QTimer announcementTimer_;
};
