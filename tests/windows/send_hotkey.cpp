// Presses Ctrl+Alt+Space through SendInput, as a person at the keyboard would, for the tests of
// the Windows program (RegisterHotKey answers SendInput under Wine as on Windows).
#include <windows.h>

int main()
{
    const WORD keys[] = {VK_CONTROL, VK_MENU, VK_SPACE};
    INPUT inputs[6] = {};
    for (int i = 0; i < 3; ++i) {
        inputs[i].type = INPUT_KEYBOARD;
        inputs[i].ki.wVk = keys[i];
        inputs[5 - i].type = INPUT_KEYBOARD;
        inputs[5 - i].ki.wVk = keys[i];
        inputs[5 - i].ki.dwFlags = KEYEVENTF_KEYUP;
    }
    return SendInput(6, inputs, sizeof(INPUT)) == 6 ? 0 : 1;
}
