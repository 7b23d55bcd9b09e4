// The Win32 subset that shell/ is written against, for hosts without Windows. Each name
// keeps its Windows meaning and numeric value; win32/ implements the calls on X11.
#pragma once
#include <cstdint>

#define WINAPI
#define CALLBACK

// Declares the types, constants and C-linkage calls through which a program written for Win32
// reaches its windows, regions and drawing. Handles are opaque pointers: the implementation casts
// its own records to them and looks them up among the live ones before use. Messages travel as a
// number with two pointer-sized parameters, queued as MSG values and finally handed to a WNDPROC.
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef int INT;
// Stays 32 bits where the host's own long has 64, so POINT and RECT keep their Windows layout.
typedef int32_t LONG;
typedef wchar_t WCHAR;
typedef WCHAR *LPWSTR;
typedef const WCHAR *LPCWSTR;
// Pointer-sized, so a message can carry an address. PackPoint fills only the low 32 bits of an
// LPARAM: x = -1, y = 2 gives 0x0002FFFF, so readers must sign-extend each half.
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef WORD ATOM;

typedef void *HANDLE;
typedef void *HGDIOBJ;
// Each handle points to its own incomplete struct, so the compiler rejects an HWND where an HDC is
// expected, while any of them converts to HGDIOBJ.
typedef struct HINSTANCE__ *HINSTANCE;
typedef struct HWND__ *HWND;
typedef struct HDC__ *HDC;
typedef struct HBITMAP__ *HBITMAP;
typedef struct HRGN__ *HRGN;
typedef struct HICON__ *HICON;
typedef HICON HCURSOR;
typedef struct HBRUSH__ *HBRUSH;
typedef struct HMENU__ *HMENU;

typedef LRESULT(CALLBACK *WNDPROC)(HWND, UINT, WPARAM, LPARAM);

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

// Carries a 16-bit id in the pointer itself: 32512 becomes address 0x7F00. The result must be
// compared as a number, never read as a string.
#define MAKEINTRESOURCEW(i) ((LPWSTR)(uintptr_t)(WORD)(i))

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT;

// Right and bottom are exclusive: {10, 20, 110, 70} is 100 wide and 50 high.
typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG;

typedef struct tagWNDCLASSEXW {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
} WNDCLASSEXW;

typedef struct tagTRACKMOUSEEVENT {
    DWORD cbSize;
    DWORD dwFlags;
    HWND hwndTrack;
    DWORD dwHoverTime;
} TRACKMOUSEEVENT;

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_OWNDC 0x0020
#define COLOR_WINDOW 5
#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define WS_POPUP 0x80000000u
#define SW_HIDE 0
#define SW_SHOWDEFAULT 10
// Where a polygon overlaps itself in the same direction, ALTERNATE leaves a hole at the second
// crossing and WINDING, counting 2, fills it.
#define ALTERNATE 1
#define WINDING 2
#define RGN_OR 2
#define SRCCOPY 0x00CC0020u
#define SRCPAINT 0x00EE0086u
#define HORZRES 8
#define VERTRES 10
#define TME_LEAVE 0x00000002u
#define PM_REMOVE 0x0001u
#define HTCAPTION 2
#define VK_ESCAPE 0x1B
#define VK_F4 0x73
#define SC_MOVE 0xF010
#define SC_CLOSE 0xF060

#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_KEYDOWN 0x0100
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSCOMMAND 0x0112
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_SIZING 0x0214
#define WM_CAPTURECHANGED 0x0215
#define WM_NCMOUSELEAVE 0x02A2
#define WM_MOUSELEAVE 0x02A3

// A C interface, as on Windows.
extern "C" {

// Windows and messages
ATOM WINAPI RegisterClassExW(const WNDCLASSEXW *wc);
HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                            int x, int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, void *param);
BOOL WINAPI ShowWindow(HWND hwnd, int cmdShow);
BOOL WINAPI UpdateWindow(HWND hwnd);
BOOL WINAPI DestroyWindow(HWND hwnd);
BOOL WINAPI GetClientRect(HWND hwnd, RECT *rect);
BOOL WINAPI GetWindowRect(HWND hwnd, RECT *rect);
BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
// Windows keeps sending WM_PAINT until the window is validated, so a paint handler has to call
// this.
BOOL WINAPI ValidateRect(HWND hwnd, const RECT *rect);
LRESULT WINAPI DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void WINAPI PostQuitMessage(int exitCode);
BOOL WINAPI PeekMessageW(MSG *msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg);
BOOL WINAPI TranslateMessage(const MSG *msg);
LRESULT WINAPI DispatchMessageW(const MSG *msg);
BOOL WINAPI TrackMouseEvent(TRACKMOUSEEVENT *tme);

// Regions
HRGN WINAPI CreateEllipticRgn(int left, int top, int right, int bottom);
HRGN WINAPI CreatePolygonRgn(const POINT *points, int count, int fillMode);
// Returns 1 for an empty result, 2 for one rectangle, 3 for anything else and 0 on failure. The
// union is built apart from its inputs, so dest may also be a source.
int WINAPI CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode);
// Success frees the region's record, so the caller must drop the handle; on 0 the caller still
// owns it. A null region removes the shape.
int WINAPI SetWindowRgn(HWND hwnd, HRGN rgn, BOOL redraw);

// GDI and resources
HDC WINAPI GetDC(HWND hwnd);
int WINAPI ReleaseDC(HWND hwnd, HDC dc);
HDC WINAPI CreateCompatibleDC(HDC dc);
HBITMAP WINAPI CreateCompatibleBitmap(HDC dc, int width, int height);
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
BOOL WINAPI BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                   DWORD rop);
int WINAPI GetDeviceCaps(HDC dc, int index);
HBITMAP WINAPI LoadBitmapW(HINSTANCE instance, LPCWSTR name);
HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR name);
HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR name);

// Clock
DWORD WINAPI GetTickCount(void);
void WINAPI Sleep(DWORD milliseconds);

}  // extern "C"
