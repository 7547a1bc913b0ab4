#pragma once

// What system() gives for one command text: the shell's wait status, or -1 when
// no child could be made or waited for. Zero exactly when the shell ended
// normally with exit status 0; nothing else about it is ever looked at.
using command_status = int;

// Hands `text` unchanged to the system shell and waits for it to end. The
// command inherits standard input, output and error, the environment and the
// working folder; nothing is captured. Standard output is flushed first.
command_status run_shell(const char* text);
