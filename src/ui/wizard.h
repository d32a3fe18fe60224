// The wizard: main window, frame with header, side panel and navigation bar, the
// page framework and its pages, the controls built from tables. Windows only. Their
// process-wide state is in ui/state.h.
#pragma once
#include <windows.h>

#include <cstdint>

#include "format/look.h"

// ---- Main window and background --------------------------------------------------
// The class name and the identity query are the single-instance test's
// (platform/instance.h); the theme policy is start-up's.
int RegisterMainWindowClass();
int CreateMainWindow();
LRESULT CALLBACK MainWindowProcedure(HWND, UINT, WPARAM, LPARAM);

// The background picture drawn is drawnDib, made for drawnDpi, when given (a picture of
// the background's set for the screen's scale), else backgroundImage's own.
void PaintBackground(HWND window, const uint8_t* setupInfo, const uint8_t* backgroundImage,
                     const char* titleText, const TitleStyle* titleStyle, const uint8_t* drawnDib = nullptr,
                     uint32_t drawnDpi = LayoutDpi);
void FillBackground(HDC dc, const uint8_t* setupInfo, const RECT& client, const RECT& update);
// The picture is for pictureDpi: drawn at its size rescaled to the wizard's DPI.
void DrawBackgroundImage(HDC dc, const uint8_t* dib, const RECT& client, uint32_t setupFlags,
                         uint32_t pictureDpi = LayoutDpi);
void DrawTitleText(HDC dc, const char* text, const TitleStyle* style);
HPALETTE CreateImagePalette(HDC dc, const uint8_t* dib);
void FillSolidRect(HDC dc, int x, int y, int width, int height, COLORREF colour);
// The picture is for pictureDpi: drawn at its size rescaled to the wizard's DPI.
void DrawPanelImage(HDC dc, const uint8_t* dib, const RECT* image, const RECT* line, uint32_t colour,
                    bool framed, uint32_t pictureDpi = LayoutDpi);
// Draws a packed DIB at its own size (top-down images the right way up).
void DrawDib(HDC dc, const uint8_t* dib, int x, int y, int width, int height);

// ---- Frame, panels, navigation bar -------------------------------------------------
INT_PTR CALLBACK FrameDialogProcedure(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK HeaderPanelProcedure(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK SidePanelProcedure(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK NavigationBarProcedure(HWND, UINT, WPARAM, LPARAM);

// ---- Page framework ------------------------------------------------------------------
extern DLGPROC PageProcedureTable[PageTypeCount];

void RunWizard();
// True when the wizard's first page carries the scope choice (IdScopeEveryone): a setup
// that asks its scope asks there, not with a message box.
bool FirstPageAsksScope();
int32_t ShowPage(DLGPROC procedure);
void PumpWizardMessages(bool wait);  // Hooks.pumpMessages
void BeginPage(HWND page, uint32_t mask);
void SetButtonMask(uint32_t mask);
void SetButtonText(uint32_t button, uint32_t string);
BOOL MarkPageHandled(HWND page);
INT_PTR CALLBACK PageBaseProcedure(HWND, UINT, WPARAM, LPARAM);
void FormatMessageWithArgument(char* dest, uint32_t message);  // dest holds FormattedTextCapacity bytes
void FormatMessageInto(char* dest, size_t capacity, uint32_t message);
void DestroyChildren(HWND window);

// ---- Controls and markup -----------------------------------------------------------------
void CreateControls(HWND parent, uint32_t count, const ControlEntry* rows, uint32_t pageColour,
                    uint32_t editColour);
void SetMarkupText(HWND control, const char* text);
INT_PTR CommonDialogHandler(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK RichTextSubclass(HWND, UINT, WPARAM, LPARAM);
void SetChildrenFont(HWND dialog, HFONT font);
// Every rich text below parent drawn again in the colours now shown: its background and
// its text again from its markup.
void RecolourRichTexts(HWND parent);
void BindProgressPage(HWND page);

// ---- Pages ---------------------------------------------------------------------------
INT_PTR CALLBACK WelcomePageProcedure(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK InformationPageProcedure(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK AgreementPageProcedure(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK DestinationPageProcedure(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK ReadyPageProcedure(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK InstallingPageProcedure(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK FinishedPageProcedure(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK ComponentsPageProcedure(HWND, UINT, WPARAM, LPARAM);  // components_win32.cpp
INT_PTR CALLBACK RebootPromptProcedure(HWND, UINT, WPARAM, LPARAM);
void ShowDiskSpace(HWND page);
// The language dialog: the index the user chose, `preselected` when the dialog is closed.
int32_t AskForLanguage(int32_t preselected);
int BrowseForFolder(HWND owner, char* path);

// ---- Scale and colours (scale_win32.cpp) --------------------------------------------------
// WM_DPICHANGED, which headers for older systems leave out: wParam's low word is the
// new DPI, lParam the suggested window rectangle.
inline constexpr UINT DpiChangedMessage = 0x02E0;
uint32_t WindowDpi(HWND window);  // GetDpiForWindow where the system has it, else the screen's
bool ReadHighContrast();          // SPI_GETHIGHCONTRAST
// The system's colours or its high-contrast setting changed while the wizard runs: the
// setting read again, every brush made again (each window on its WM_SYSCOLORCHANGE),
// the rich texts recoloured and the whole wizard drawn again.
void FollowSystemColours();
int32_t Scaled(int32_t length);   // a layout length at WizardDpi
void MoveScaled(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, BOOL repaint);
HFONT CreateScaledFont(const uint8_t* logFont);  // a stored LOGFONTA at WizardDpi
// A colour of the look as drawn: unset (the system colour) while high contrast is on.
uint32_t ShownColour(uint32_t colour);
// Lays the wizard out again for another DPI: the frame (and in window mode the main
// window around it), every panel, page and control, and the dialog font.
void ApplyDpi(uint32_t dpi);
// Leaves a top-level dialog's layout to ApplyDpi where the system would rescale it too.
void KeepDialogLayout(HWND dialog);
// A label, check box or radio button whose text is wider than its box grows to the
// right edge of its parent, then wraps onto more lines: text is never clipped.
// With richText, a read-only rich text whose lines do not fit its box grows taller: into
// the free room below it, else moving the controls below it down while the page has room
// for them, else it scrolls.
void FitLabel(HWND control, bool richText = true);
// A read-only rich text without scroll bars: a label (controls_win32.cpp).
bool IsRichTextLabel(HWND control);
void FitLabels(HWND parent, bool richText = true);

// ---- Look of the current page, from the loaded SetupInfo --------------------------------
const uint8_t* CurrentSetupInfo();
const PageLook* CurrentPageLook();  // null when the page type has no look
inline int32_t SetupI32(uint32_t offset) { return LoadI32(CurrentSetupInfo() + offset); }
inline uint32_t SetupU32(uint32_t offset) { return LoadU32(CurrentSetupInfo() + offset); }
