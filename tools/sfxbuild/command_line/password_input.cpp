/*
 * Reads the password for an encrypted image in one of two ways: the first line of a file, or two
 * prompts on the controlling terminal with echo turned off. LineFrom reads the line for both
 * sources, and AskOnce wraps each prompt in a save, silence and restore of the terminal settings.
 * The password is accepted only if it is non-empty printable ASCII. Any failure throws through
 * Fail, so a caller gets either a checked password or an exception.
 */
#include "command_line/password_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <termios.h>

#include "common/build_failure.h"

namespace {

// The stub compares the bytes typed into its prompt, in the Windows code
// page of the machine it runs on; only ASCII is the same everywhere.
std::string Checked(const std::string& password)
{
    // An empty password fails here, whether the file was empty or Enter was pressed at both
    // prompts.
    if (password.empty())
        Fail("the password is empty");
    // Bytes 0x20 through 0x7E pass, so a tab (0x09), DEL (0x7F) or any byte of a UTF-8 sequence
    // such as 0xC3 is refused.
    for (char c : password)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            Fail("use only printable ASCII characters in the password: the self-extractor compares the bytes"
                 " typed into its prompt, which depend on the Windows code page for anything else");
    return password;
}

// Reads up to the first newline or the end of the file and drops the newline plus one trailing
// carriage return, so "secret\r\n" gives "secret". A file without a newline gives its whole
// content, and an empty file gives "".
std::string LineFrom(std::FILE* file)
{
    std::string line;
    int c;
    while ((c = std::fgetc(file)) != EOF && c != '\n')
        line += static_cast<char>(c);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// Echo goes off before the prompt appears, so nothing typed after it shows.
std::string AskOnce(std::FILE* tty, const char* prompt)
{
    termios saved;
    // quiet stays true only if both reading and changing the settings succeed. If either fails,
    // the function refuses to prompt rather than show the typed password.
    bool quiet = tcgetattr(fileno(tty), &saved) == 0;
    if (quiet) {
        termios silent = saved;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the newline, so the second prompt starts on a fresh line even though
        // the password itself stays hidden.
        silent.c_lflag |= ECHONL;
        // TCSAFLUSH throws away input typed before the change, so nothing typed while echo was
        // still on becomes part of the password.
        quiet = tcsetattr(fileno(tty), TCSAFLUSH, &silent) == 0;
    }
    if (!quiet)
        Fail("cannot turn off the terminal's echo for the password; use --password-file");
    std::fputs(prompt, tty);
    std::fflush(tty);
    std::string line = LineFrom(tty);
    // The saved settings are put back with TCSADRAIN once the line is read, and the result of that
    // call is not checked.
    tcsetattr(fileno(tty), TCSADRAIN, &saved);
    return line;
}

}  // namespace

std::string ReadPasswordFile(const std::string& path)
{
    // The file is opened in binary mode so that LineFrom sees carriage returns itself and strips
    // only the one before the newline.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        Fail("cannot open password file '" + path + "': " + std::strerror(errno));
    std::string password = LineFrom(file);
    std::fclose(file);
    return Checked(password);
}

std::string AskPasswordOnTerminal()
{
    // /dev/tty is the controlling terminal even when standard input or output is redirected, so
    // the prompts and the reply never pass through a pipe.
    std::FILE* tty = std::fopen("/dev/tty", "r+");
    if (!tty)
        Fail("no terminal to ask for the password on; use --password-file FILE");
    std::string first = AskOnce(tty, "Password for the image: ");
    std::string second = AskOnce(tty, "The same password again: ");
    std::fclose(tty);
    // The two replies are compared before Checked runs, so a mismatch is reported as a mismatch
    // even when both replies would also be refused.
    if (first != second)
        Fail("the two passwords differ");
    return Checked(first);
}
