"""The three dialog templates of the stub, as readable source for tools/packstore.py.

Each template is a standard in-memory DLGTEMPLATE (not the extended form):
a header, then one item per control, every item on a 4-byte boundary, strings
in UTF-16. A control class given as an int is the system's predefined class
atom (written as 0xFFFF, atom); a str is written out as a class name.
"""

# Window and control styles.
WS_POPUP = 0x80000000
WS_CHILD = 0x40000000
WS_VISIBLE = 0x10000000
WS_CAPTION = 0x00C00000
WS_BORDER = 0x00800000
WS_SYSMENU = 0x00080000
WS_GROUP = 0x00020000
WS_TABSTOP = 0x00010000
DS_3DLOOK = 0x0004
DS_FIXEDSYS = 0x0008
DS_CENTER = 0x0800
DS_SETFONT = 0x0040
DS_MODALFRAME = 0x0080
SS_LEFT = 0x0000
SS_CENTER = 0x0001
SS_NOPREFIX = 0x0080
ES_PASSWORD = 0x0020
ES_AUTOHSCROLL = 0x0080
BS_PUSHBUTTON = 0x0000
BS_DEFPUSHBUTTON = 0x0001
BS_AUTOCHECKBOX = 0x0003

# Predefined class atoms.
BUTTON = 0x0080
EDIT = 0x0081
STATIC = 0x0082

DIALOG_STYLE = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK
CONTROL = WS_CHILD | WS_VISIBLE


def control(id, cls, style, rect, text=""):
    return {"id": id, "class": cls, "style": CONTROL | style, "rect": rect, "text": text}


# Entry 52 of the message table: the main dialog.
MAIN_DIALOG = {
    "style": DIALOG_STYLE,
    "rect": (94, 23, 230, 114),
    "title": "",
    "font": (8, "MS Sans Serif"),
    "controls": [
        control(101, STATIC, WS_GROUP | SS_LEFT | SS_NOPREFIX, (6, 6, 162, 24)),
        control(105, STATIC, WS_GROUP | SS_LEFT, (6, 32, 74, 8), "Unzip to &folder: "),
        control(106, EDIT, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, (6, 40, 108, 12)),
        control(115, BUTTON, WS_TABSTOP | BS_PUSHBUTTON, (118, 39, 50, 14), "&Browse..."),
        control(102, BUTTON, WS_TABSTOP | BS_AUTOCHECKBOX, (6, 56, 161, 10),
                "&Overwrite files without prompting"),
        control(1, BUTTON, WS_TABSTOP | BS_DEFPUSHBUTTON, (174, 6, 50, 14), "&Unzip"),
        control(113, BUTTON, WS_TABSTOP | BS_PUSHBUTTON, (174, 24, 50, 14), "Run &Morvek"),
        control(2, BUTTON, WS_TABSTOP | BS_PUSHBUTTON, (174, 42, 50, 14), "&Close"),
        control(112, BUTTON, WS_TABSTOP | BS_PUSHBUTTON, (174, 60, 50, 14), "&About"),
        control(104, BUTTON, WS_TABSTOP | BS_PUSHBUTTON, (174, 78, 50, 14), "&Help"),
        control(109, STATIC, WS_GROUP | SS_CENTER | SS_NOPREFIX, (0, 101, 230, 8)),
        # Registered as "Meter"; window class names match without regard to case.
        control(201, "meter", WS_BORDER, (6, 98, 218, 12)),
    ],
}

# Entry 53: the window of an installer image while it unzips into its
# temporary folder. The system's dialog font (DS_SHELLFONT with "MS Shell
# Dlg"), which the dialog manager scales with the display's DPI; the caption
# and the line that says what is being prepared are the author's title, set
# at run time; the meter names the entry being unzipped.
PROGRESS_DIALOG = {
    "style": DIALOG_STYLE | DS_FIXEDSYS | DS_CENTER,
    "rect": (0, 0, 236, 62),
    "title": "",
    "font": (8, "MS Shell Dlg"),
    "controls": [
        control(101, STATIC, SS_LEFT | SS_NOPREFIX, (8, 8, 220, 10)),
        control(201, "meter", WS_BORDER, (8, 22, 220, 12)),
        control(2, BUTTON, WS_TABSTOP | BS_DEFPUSHBUTTON, (178, 41, 50, 14), "Cancel"),
    ],
}

# The password prompt, packed as a stream of its own; 414 bytes unpacked.
# Its static text names its class, the other controls use the atoms.
PASSWORD_DIALOG = {
    "style": DIALOG_STYLE,
    "rect": (71, 71, 186, 76),
    "title": "Morvek Self-Extractor - Password",
    "font": (8, "MS Sans Serif"),
    "controls": [
        control(401, "static", WS_GROUP | SS_LEFT, (6, 6, 174, 24),
                "This self-extracting Zip file is password protected.\n\nPlease type the &password:"),
        control(402, EDIT, WS_BORDER | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, (6, 38, 174, 12)),
        control(1, BUTTON, WS_TABSTOP | BS_DEFPUSHBUTTON, (35, 56, 50, 14), "OK"),
        control(2, BUTTON, WS_TABSTOP | BS_PUSHBUTTON, (101, 56, 50, 14), "Cancel"),
    ],
}
PASSWORD_DIALOG_SIZE = 414
