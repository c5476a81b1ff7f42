#pragma once

#include "AnswerTimeLimit.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <variant>

// What korvane-led was asked to do on its command line.
struct LedOptions {
    QString host = QStringLiteral("192.168.0.3");
    quint16 port = 5000;
    // Between the sending of one command and the next.
    std::chrono::milliseconds pause{200};
    // How long the board may leave the attempt unanswered.
    std::chrono::milliseconds timeout = answerTimeLimit;
    bool verbose = false;
    // The LED values to send, in order; empty when they come from standard
    // input, one a line.
    QList<quint8> commands;
    bool commandsFromStandardInput = false;
};

// Why there is nothing to run, and what to print.
struct LedOptionsOutcome {
    enum class Kind { Help, Version, Error };
    Kind kind;
    QString text;
};

std::variant<LedOptions, LedOptionsOutcome> parseLedOptions(const QStringList &arguments);

// The LED value a command word names ("on", "off", in any case), or -1.
int ledValueOfCommand(const QString &word);
