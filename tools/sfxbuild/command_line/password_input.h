// The password of an encrypted image: the first line of a file, or typed
// twice on the terminal without echo. Never an argument: other users see
// command lines, and shells keep them in their history.
#pragma once
#include <string>

std::string ReadPasswordFile(const std::string& path);
std::string AskPasswordOnTerminal();
