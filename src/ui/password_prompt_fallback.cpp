// Stand-in for the password prompt until it lands: every Unzip goes on.
#include "ui/password_prompt.h"

bool AskPassword(HWND) {
    return true;
}
