// The report as the program shows it: each recorded event as its console line.
#pragma once

#include <cstddef>
#include <string>

#include "rastelle.h"

// The console line of one event, newline included; empty for a warning, which goes to
// standard error instead. On a terminal, chunk IDs are escaped.
std::string event_text(const rastelle_event& event, bool terminal);

// Shows the picture's events from index `from` on, the report's lines on standard output and
// its warnings on standard error, in the order they happened; returns the count shown so far.
size_t show_events(const rastelle_picture* picture, size_t from);
