"""The Win32 constants the tests use, by their platform names: messages,
scroll codes, window styles, the values of the calls the program makes.
The one home of each for every test and tool in Python."""

# Window messages.
WM_NULL = 0x0000
WM_CLOSE = 0x0010
WM_KEYDOWN, WM_KEYUP, WM_CHAR = 0x0100, 0x0101, 0x0102
WM_COMMAND = 0x0111
WM_VSCROLL = 0x0115
WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK = 0x0200, 0x0201, 0x0202, 0x0203
WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK = 0x0204, 0x0205, 0x0206
WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK = 0x0207, 0x0208, 0x0209
WM_MOUSEWHEEL, WM_XBUTTONDOWN, WM_XBUTTONUP, WM_XBUTTONDBLCLK = 0x020A, 0x020B, 0x020C, 0x020D
WM_CAPTURECHANGED = 0x0215
BM_GETCHECK, BM_SETCHECK = 0x00F0, 0x00F1

# Mouse-key flags of a mouse message's wParam, and virtual keys.
MK_LBUTTON, MK_RBUTTON, MK_MBUTTON = 0x1, 0x2, 0x10
VK_SPACE, VK_RETURN = 0x20, 0x0D

# WM_VSCROLL's request codes, in the low word of wParam.
SB_LINEUP, SB_LINEDOWN, SB_PAGEUP, SB_PAGEDOWN, SB_THUMBPOSITION, SB_THUMBTRACK, SB_TOP, SB_BOTTOM, \
    SB_ENDSCROLL = range(9)
SB_VERT = 1

# Window styles and creation.
WS_CLIPSIBLINGS = 0x04000000
WS_EX_WINDOWEDGE = 0x00000100
CW_USEDEFAULT = -0x80000000
SW_RESTORE = 9
GWLP_WNDPROC = -4

# Stock objects, cursors, message boxes.
WHITE_BRUSH = 0
IDC_ARROW = 0x7F00
MB_OK = 0
IDOK = 1

# Processes: access rights, priority classes, the power throttling record.
PROCESS_SET_INFORMATION = 0x200
HIGH_PRIORITY_CLASS, NORMAL_PRIORITY_CLASS = 0x80, 0x20
PROCESS_POWER_THROTTLING = 4  # ProcessPowerThrottling, the PROCESS_INFORMATION_CLASS
POWER_THROTTLING_STATE_SIZE = 12  # sizeof(PROCESS_POWER_THROTTLING_STATE)
CURRENT_PROCESS = 0xFFFFFFFF  # the pseudo handle GetCurrentProcess() gives, as Wine prints its low half
