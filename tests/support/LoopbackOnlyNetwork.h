#pragma once

#include <QString>

// Moves this process into a network namespace of its own in which only
// loopback exists, and brings it up, so that what the tests do to the
// network (packet filters included) stays inside this process and its
// children. Call it first thing in main, before any thread starts.
// Returns why it could not, or an empty string.
QString enterLoopbackOnlyNetwork();

// Whether the network this process is in has, at this moment, no
// interface but loopback.
bool networkHoldsOnlyLoopback();

// Whether enterLoopbackOnlyNetwork succeeded in this process.
bool inLoopbackOnlyNetwork();

// Why this process is not in a loopback-only network of its own, or an
// empty string when it is.
QString whyNoLoopbackOnlyNetwork();
