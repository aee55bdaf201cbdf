/*
 * Turns an unrecoverable error into one text, hands it to a replaceable sink and ends the process.
 * FatalError and FatalDXError format the text and pass it through Report; the default sink shows a
 * message box and then exits. CFatalErrorCapture swaps in a sink that throws instead, which lets
 * FatalTextOf return the text to a caller that goes on running. CDXException shares the formatters
 * but only carries its message. The out-of-memory handler stands apart: it shows its own box and
 * returns to operator new.
 */
#include "foundation/FatalError.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "foundation/LogChannels.h"
#include "platform/Dialogs.h"

namespace {

// The formatters' buffer size; longer texts are cut, never overrun.
constexpr std::size_t kTextBufferSize = 1024;

// The codes are written as unsigned hex with the top bit set, while results arrive as signed
// numbers: 0x80004005 becomes -2147467259 here, so the two compare equal.
constexpr std::int32_t Code(std::uint32_t value) { return static_cast<std::int32_t>(value); }
// DirectDraw and Direct3D codes: severity 1, facility 0x876.
constexpr std::int32_t Dd(std::uint32_t n) { return Code(0x88760000u | n); }

// The text points at a string literal, so a lookup can hand out the pointer with no copy, and
// nobody has to free it.
struct SDXErrorText {
  std::int32_t code;
  const char* text;
};

// Shared by two entries, the general out-of-memory code and DirectDraw's code 380 for video
// memory.
constexpr const char* kNoMemoryText = "DirectDraw does not have enough memory to perform the operation.\n";

// Searched from the top by GetDXErrorText, so if a code stood here twice the first text would win.
// The Dd entries give just the low part of the code: Dd(450) is 0x88760000 | 0x1C2 = 0x887601C2.
// Success, code 0, has no entry because the lookup answers it before the search.
constexpr SDXErrorText kDXErrorTexts[] = {
    {Code(0x80004001u), "Action not supported.\n"},                                            // E_NOTIMPL
    {Code(0x80004005u), "Generic failure.\n"},                                                 // E_FAIL
    {Code(0x80070005u), "Another application has a higher priority level.\n"},                 // DIERR_OTHERAPPHASPRIO
    {Code(0x8007000Cu), "The input device has not been acquired.\n"},                          // DIERR_NOTACQUIRED
    {Code(0x8007000Eu), kNoMemoryText},                                                        // E_OUTOFMEMORY
    {Code(0x80070015u), "The input object has not been initialized.\n"},                       // DIERR_NOTINITIALIZED
    {Code(0x8007001Eu), "Access to the input device has been lost. It must be reacquired\n"},  // DIERR_INPUTLOST
    {Code(0x80070057u), "An invalid parameter was passed.\n"},                                 // E_INVALIDARG

    {Dd(5), "The object has already been initialized.\n"},                       // DDERR_ALREADYINITIALIZED
    {Dd(10), "This surface cannot be attached to the requested surface.\n"},     // DDERR_CANNOTATTACHSURFACE
    {Dd(20), "This surface cannot be detached from the requested surface.\n"},   // DDERR_CANNOTDETACHSURFACE
    {Dd(40), "Support is currently not available.\n"},                           // DDERR_CURRENTLYNOTAVAIL
    {Dd(55), "An exception was encountered while performing the operation.\n"},  // DDERR_EXCEPTION
    {Dd(90), "The height of the rectangle is not a multiple of the required alignment.\n"},  // DDERR_HEIGHTALIGN
    {Dd(95), "The mode of the primary surface does not match the requested one.\n"},  // DDERR_INCOMPATIBLEPRIMARY
    {Dd(100), "The capability bits passed are invalid.\n"},                           // DDERR_INVALIDCAPS
    {Dd(110), "The clip list is not supported.\n"},                                   // DDERR_INVALIDCLIPLIST
    {Dd(120), "The display mode is not supported.\n"},                                // DDERR_INVALIDMODE
    {Dd(130), "An invalid DirectDraw object was passed.\n"},                          // DDERR_INVALIDOBJECT
    {Dd(145), "The pixel format is invalid.\n"},                                      // DDERR_INVALIDPIXELFORMAT
    {Dd(150), "The rectangle passed is invalid.\n"},                                  // DDERR_INVALIDRECT
    {Dd(160), "One or more surfaces are locked.\n"},                                  // DDERR_LOCKEDSURFACES
    {Dd(170), "There is no 3D hardware present.\n"},                                  // DDERR_NO3D
    {Dd(180), "There is no alpha acceleration hardware present.\n"},                  // DDERR_NOALPHAHW
    {Dd(205), "No clip list is available.\n"},                                        // DDERR_NOCLIPLIST
    {Dd(210), "There is no colour conversion hardware present.\n"},                   // DDERR_NOCOLORCONVHW
    {Dd(212), "The cooperative level has not been set.\n"},                           // DDERR_NOCOOPERATIVELEVELSET
    {Dd(215), "The surface has no colour key.\n"},                                    // DDERR_NOCOLORKEY
    {Dd(220), "There is no hardware support for colour keys.\n"},                     // DDERR_NOCOLORKEYHW
    {Dd(225), "The operation needs exclusive mode.\n"},                               // DDERR_NOEXCLUSIVEMODE
    {Dd(230), "Flipping visible surfaces is not supported.\n"},                       // DDERR_NOFLIPHW
    {Dd(240), "There is no GDI present.\n"},                                          // DDERR_NOGDI
    {Dd(250), "There is no mirroring hardware present.\n"},                           // DDERR_NOMIRRORHW
    {Dd(255), "The requested item was not found.\n"},                                 // DDERR_NOTFOUND
    {Dd(260), "There is no overlay hardware present.\n"},                             // DDERR_NOOVERLAYHW
    {Dd(280), "There is no raster operation hardware present.\n"},                    // DDERR_NORASTEROPHW
    {Dd(290), "There is no rotation hardware present.\n"},                            // DDERR_NOROTATIONHW
    {Dd(310), "There is no hardware support for stretching.\n"},                      // DDERR_NOSTRETCHHW
    {Dd(316), "The surface is not a 4-bit colour palette surface.\n"},                // DDERR_NOT4BITCOLOR
    {Dd(317), "The surface is not a 4-bit colour index palette surface.\n"},          // DDERR_NOT4BITCOLORINDEX
    {Dd(320), "The surface is not an 8-bit colour surface.\n"},                       // DDERR_NOT8BITCOLOR
    {Dd(330), "There is no texture mapping hardware present.\n"},                     // DDERR_NOTEXTUREHW
    {Dd(335), "There is no hardware support for vertical blank operations.\n"},       // DDERR_NOVSYNCHW
    {Dd(340), "There is no hardware support for depth buffers.\n"},                   // DDERR_NOZBUFFERHW
    {Dd(350), "The overlay surfaces cannot be ordered by depth in hardware.\n"},      // DDERR_NOZOVERLAYHW
    {Dd(360), "The hardware needed is already allocated.\n"},                         // DDERR_OUTOFCAPS
    {Dd(380), kNoMemoryText},                                                         // DDERR_OUTOFVIDEOMEMORY
    {Dd(382), "The hardware cannot clip an overlay.\n"},                              // DDERR_OVERLAYCANTCLIP
    {Dd(384), "Only one colour key can be active on an overlay.\n"},         // DDERR_OVERLAYCOLORKEYONLYONEACTIVE
    {Dd(387), "The palette is busy.\n"},                                     // DDERR_PALETTEBUSY
    {Dd(400), "No source colour key has been set.\n"},                       // DDERR_COLORKEYNOTSET
    {Dd(410), "The surface is already attached.\n"},                         // DDERR_SURFACEALREADYATTACHED
    {Dd(420), "The surface is already a dependency of another surface.\n"},  // DDERR_SURFACEALREADYDEPENDENT
    {Dd(430), "The surface is busy.\n"},                                     // DDERR_SURFACEBUSY
    {Dd(440), "The surface is obscured.\n"},                                 // DDERR_SURFACEISOBSCURED
    {Dd(450),
     "Access to this surface is being refused because the surface memory is gone. "
     "The surface must be restored.\n"},                                    // DDERR_SURFACELOST
    {Dd(460), "The surface is not attached.\n"},                            // DDERR_SURFACENOTATTACHED
    {Dd(470), "The requested height is too large.\n"},                      // DDERR_TOOBIGHEIGHT
    {Dd(480), "The requested size is too large.\n"},                        // DDERR_TOOBIGSIZE
    {Dd(490), "The requested width is too large.\n"},                       // DDERR_TOOBIGWIDTH
    {Dd(510), "The pixel format is not supported.\n"},                      // DDERR_UNSUPPORTEDFORMAT
    {Dd(520), "The colour mask is not supported.\n"},                       // DDERR_UNSUPPORTEDMASK
    {Dd(537), "A vertical blank is in progress.\n"},                        // DDERR_VERTICALBLANKINPROGRESS
    {Dd(540), "The previous blit is still in progress.\n"},                 // DDERR_WASSTILLDRAWING
    {Dd(560), "The rectangle is not horizontally aligned as required.\n"},  // DDERR_XALIGN
    {Dd(561),
     "The GUID passed to the DirectDrawCreate function is not a valid DirectDraw driver identifier\n"
     "Probably you have a wrong driver\n"},                                        // DDERR_INVALIDDIRECTDRAWGUID
    {Dd(562), "A DirectDraw object for this driver has already been created.\n"},  // DDERR_DIRECTDRAWALREADYCREATED
    {Dd(563), "There is no DirectDraw hardware present.\n"},                       // DDERR_NODIRECTDRAWHW
    {Dd(564), "A primary surface already exists.\n"},                              // DDERR_PRIMARYSURFACEALREADYEXISTS
    {Dd(565), "Software emulation is not available.\n"},                           // DDERR_NOEMULATION
    {Dd(566), "Region passed to Clipper::GetClipList is too small.\n"},            // DDERR_REGIONTOOSMALL
    {Dd(567), "The clipper is clipping to a window.\n"},                           // DDERR_CLIPPERISUSINGHWND
    {Dd(568), "No clipper is attached to the surface.\n"},                         // DDERR_NOCLIPPERATTACHED
    {Dd(569), "No window has been set.\n"},                                        // DDERR_NOHWND
    {Dd(570), "The window has been subclassed by another program.\n"},             // DDERR_HWNDSUBCLASSED
    {Dd(571), "The window is already set and cannot be changed.\n"},               // DDERR_HWNDALREADYSET
    {Dd(572), "No palette is attached to the surface.\n"},                         // DDERR_NOPALETTEATTACHED
    {Dd(573), "There is no hardware support for palettes.\n"},                     // DDERR_NOPALETTEHW
    {Dd(574), "A fast blit cannot be clipped.\n"},                                 // DDERR_BLTFASTCANTCLIP
    {Dd(575), "There is no blitting hardware present.\n"},                         // DDERR_NOBLTHW
    {Dd(576), "There is no DirectDraw raster operation hardware present.\n"},      // DDERR_NODDROPSHW
    {Dd(577), "The overlay is not visible.\n"},                                    // DDERR_OVERLAYNOTVISIBLE
    {Dd(578), "The overlay has no destination.\n"},                                // DDERR_NOOVERLAYDEST
    {Dd(579), "The overlay position is invalid.\n"},                               // DDERR_INVALIDPOSITION
    {Dd(580), "The surface is not an overlay surface.\n"},                         // DDERR_NOTAOVERLAYSURFACE
    {Dd(581), "Exclusive mode has already been set.\n"},                           // DDERR_EXCLUSIVEMODEALREADYSET
    {Dd(582), "The surface cannot be flipped.\n"},                                 // DDERR_NOTFLIPPABLE
    {Dd(583), "The surface cannot be duplicated.\n"},                              // DDERR_CANTDUPLICATE
    {Dd(584), "The surface is not locked.\n"},                                     // DDERR_NOTLOCKED
    {Dd(585), "A device context cannot be created for the surface.\n"},            // DDERR_CANTCREATEDC
    {Dd(586), "The surface has no device context.\n"},                             // DDERR_NODC
    {Dd(587), "The surface was created in a different display mode.\n"},           // DDERR_WRONGMODE
    {Dd(588), "The surface was created implicitly and cannot be released.\n"},     // DDERR_IMPLICITLYCREATED
    {Dd(589), "The surface is not palettized.\n"},                                 // DDERR_NOTPALETTIZED
    {Dd(591), "There is no mipmapping hardware present.\n"},                       // DDERR_NOMIPMAPHW
    {Dd(630), "Non-local video memory is not supported.\n"},                       // DDERR_NONONLOCALVIDMEM

    {Dd(700), "D3DERR_BADMAJORVERSION\n"},
    {Dd(701), "D3DERR_BADMINORVERSION\n"},
    {Dd(710), "D3DERR_EXECUTE_CREATE_FAILED\n"},
    {Dd(711), "D3DERR_EXECUTE_DESTROY_FAILED\n"},
    {Dd(712), "D3DERR_EXECUTE_LOCK_FAILED\n"},
    {Dd(713), "D3DERR_EXECUTE_UNLOCK_FAILED\n"},
    {Dd(714), "D3DERR_EXECUTE_LOCKED\n"},
    {Dd(715), "D3DERR_EXECUTE_NOT_LOCKED\n"},
    {Dd(716), "D3DERR_EXECUTE_FAILED\n"},
    {Dd(717), "D3DERR_EXECUTE_CLIPPED_FAILED\n"},
    {Dd(720), "D3DERR_TEXTURE_NO_SUPPORT\n"},
    {Dd(721), "D3DERR_TEXTURE_CREATE_FAILED\n"},
    {Dd(722), "D3DERR_TEXTURE_DESTROY_FAILED\n"},
    {Dd(723), "D3DERR_TEXTURE_LOCK_FAILED\n"},
    {Dd(724), "D3DERR_TEXTURE_UNLOCK_FAILED\n"},
    {Dd(725), "D3DERR_TEXTURE_LOAD_FAILED\n"},
    {Dd(727), "D3DERR_TEXTURELOCKED\n"},  // D3DERR_TEXTURE_LOCKED
    {Dd(728), "D3DERR_TEXTURE_NOT_LOCKED\n"},
    {Dd(730), "D3DERR_MATRIX_CREATE_FAILED\n"},
    {Dd(731), "D3DERR_MATRIX_DESTROY_FAILED\n"},
    {Dd(732), "D3DERR_MATRIX_SETDATA_FAILED\n"},
    {Dd(734), "D3DERR_SETVIEWPORTDATA_FAILED\n"},
    {Dd(736), "D3DERR_INVALIDPRIMITIVETYPE\n"},
    {Dd(737), "D3DERR_INVALIDVERTEXTYPE\n"},
    {Dd(739), "D3DERR_INVALIDRAMPTEXTURE\n"},
    {Dd(740), "D3DERR_MATERIAL_CREATE_FAILED\n"},
    {Dd(741), "D3DERR_MATERIAL_DESTROY_FAILED\n"},
    {Dd(742), "D3DERR_MATERIAL_SETDATA_FAILED\n"},
    {Dd(746), "D3DERR_ZBUFF_NEEDS_VIDEOMEMORY\n"},
    {Dd(747), "The device could not be created because the render target surface is not located in video memory\n"},
    {Dd(750), "D3DERR_LIGHT_SET_FAILED\n"},
    {Dd(760), "Previous scene has not been completed\nCall EndScene() first!\n"},  // D3DERR_SCENE_IN_SCENE
    {Dd(761),
     "Attempts to call rendering methods when a scene is not in progress!\n"
     "Call BeginScene() first.\n"},  // D3DERR_SCENE_NOT_IN_SCENE
    {Dd(762), "D3DERR_SCENE_BEGIN_FAILED\n"},
    {Dd(763), "D3DERR_SCENE_END_FAILED\n"},
    {Dd(773), "The viewport parameters have not been set.\n"},  // D3DERR_VIEWPORTDATANOTSET
    {Dd(774), "D3DERR_VIEWPORTHASNODEVICE\n"},
    {Dd(2060), "The vertex buffer is optimized and cannot be locked.\n"},  // D3DERR_VERTEXBUFFEROPTIMIZED
    {Dd(2061), "The vertex buffer could not be created.\n"},               // D3DERR_VBUF_CREATE_FAILED
    {Dd(2062), "The vertex buffer is locked.\n"},                          // D3DERR_VERTEXBUFFERLOCKED
    {Dd(2063), "The vertex buffer could not be unlocked.\n"},              // D3DERR_VERTEXBUFFERUNLOCKFAILED
    {Dd(2070), "D3DERR_ZBUFFER_NOTPRESENT\n"},
    {Dd(2072), "D3DERR_WRONGTEXTUREFORMAT\n"},
    {Dd(2073), "D3DERR_UNSUPPORTEDCOLOROPERATION\n"},
    {Dd(2074), "D3DERR_UNSUPPORTEDCOLORARG\n"},
    {Dd(2075), "D3DERR_UNSUPPORTEDALPHAOPERATION\n"},
    {Dd(2076), "D3DERR_UNSUPPORTEDALPHAARG\n"},
    {Dd(2077), "D3DERR_TOOMANYOPERATIONS\n"},
    {Dd(2078), "D3DERR_CONFLICTINGTEXTUREFILTER\n"},
    {Dd(2079), "D3DERR_UNSUPPORTEDFACTORVALUE\n"},
    {Dd(2082), "D3DERR_UNSUPPORTEDTEXTUREFILTER\n"},
    {Dd(2086), "D3DERR_CONFLICTINGTEXTUREPALETTE\n"},
};
// Adding or dropping an entry stops the build until this count is changed too, so an entry cannot
// get lost unnoticed.
static_assert(sizeof(kDXErrorTexts) / sizeof(kDXErrorTexts[0]) == 148);

// Formats `format` with `args`; vsnprintf cuts the text at the buffer's size.
std::string FormatText(const char* format, va_list args) TS_PRINTF_FORMAT(1, 0);
// A text of 1500 characters comes back as its first 1023, since the last byte of the buffer holds
// the terminator. A negative return means a formatting failure, after which the buffer cannot be
// relied on, so the result is then empty. The call uses up args: the caller may only va_end it
// afterwards.
std::string FormatText(const char* format, va_list args) {
  char buffer[kTextBufferSize];
  if (std::vsnprintf(buffer, sizeof buffer, format, args) < 0) buffer[0] = '\0';
  return buffer;
}

// Appends the code and its description: "Lock failed" with 0x80004005 becomes "Lock failed
// (0x80004005) Generic failure." and a line break. The text goes in through %s, so percent signs
// left in it are not read as formats again. The whole is cut at 1023 characters, and the
// description is the first to go when the text is long.
std::string WithResult(const std::string& text, std::int32_t result) {
  char buffer[kTextBufferSize];
  std::snprintf(buffer, sizeof buffer, "%s (0x%.8X) %s", text.c_str(), static_cast<unsigned>(result),
                GetDXErrorText(result));
  return buffer;
}

// Holds a callable sink at all times, as SetFatalErrorSink turns null into the default. It is
// initialized at compile time, so an error raised while other globals are still being constructed
// already finds it in place.
std::atomic<FatalErrorSink> g_FatalErrorSink{&DefaultFatalErrorSink};

// Adds the fixed window title, because a FatalMessageBox gets just the text and the type. It
// serves as the default for both boxes below.
int PlainMessageBox(const char* text, unsigned type) { return plat::ShowMessageBox(text, "Tessaryn", type); }
std::atomic<FatalMessageBox> g_FatalMessageBox{&PlainMessageBox};
// Kept apart from the fatal error box, so replacing one leaves the other as it was.
std::atomic<FatalMessageBox> g_OutOfMemoryMessageBox{&PlainMessageBox};
// Goes from false to true once and is never set back, since the process ends after the box. It is
// tested and set by a single exchange, so two threads failing at the same time cannot both find it
// false.
std::atomic<bool> g_FatalErrorShowing{false};
// The handler found by InstallOutOfMemoryHandler, kept for RemoveOutOfMemoryHandler to put back.
// Null stands for no handler, in which case a failed new throws std::bad_alloc at once.
std::new_handler g_PreviousNewHandler = nullptr;

// Ends the process without its exit-time destructors and handlers: they would
// tear down a game stopped mid-step, its worlds loaded, in an order nothing
// there was made for. What the log channels hold goes to stderr first, past
// a console line that may be part of what stopped.
[[noreturn]] void EndProcessAfterFatalError() {
  SetConsolePrintSink(nullptr);
  for (int channel = 0; channel < kLogChannelCount; ++channel) LogChannel(static_cast<ELogChannel>(channel)).flush();
  // Flushes the open C output streams, which std::_Exit is not bound to do. It comes after the
  // channels, so anything their flush leaves in a C buffer still goes out.
  std::fflush(nullptr);
  std::_Exit(-1);
}

// The text belongs to a string in the calling function and lives only as long as this call, so a
// sink that needs it later must copy it. Leaving by an exception is allowed, and the capturing
// sink does just that.
[[noreturn]] void Report(const char* text) {
  g_FatalErrorSink.load()(text);
  // A sink must not return; should one do so the process still ends.
  EndProcessAfterFatalError();
}

// The exception unwinds through Report and the function that raised the error, up to the catch in
// FatalTextOf or in another holder of a capture. Destructors on the way run, unlike on the path
// that ends the process.
void ThrowFatalErrorRaised(const char* text) { throw SFatalErrorRaised{text}; }

}  // namespace

// Returns a usable text for any code, never null, so WithResult can pass it straight to %s. For
// example, 0x80004005 gives "Generic failure.", 0 gives "No error." and 1, which is not in the
// table, gives the unrecognized text. The pointer stays valid for the life of the process.
const char* GetDXErrorText(std::int32_t result) {
  if (result == 0) return "No error.\n";
  for (const SDXErrorText& entry : kDXErrorTexts) {
    if (entry.code == result) return entry.text;
  }
  return "Unrecognized error value.\n";
}

// Used when the first argument is the format itself; no result code is appended and m_Result keeps
// its default.
CDXException::CDXException(const char* format, ...) {
  va_list args;
  va_start(args, format);
  m_Message = FormatText(format, args);
  va_end(args);
}

// An integer as first argument selects this form. The caller's text is formatted and cut first,
// and the code and its description are added after it, so the format should not print the code
// itself.
CDXException::CDXException(std::int32_t result, const char* format, ...) : m_Result(result) {
  va_list args;
  va_start(args, format);
  m_Message = WithResult(FormatText(format, args), result);
  va_end(args);
}

// Declared to return int, yet control never comes back: Report ends in an exception or in the end
// of the process, so no return statement is needed. The int still lets a call stand where a value
// is expected.
int FatalError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatText(format, args);
  // Has to come before Report, since nothing after that call is reached.
  va_end(args);
  Report(text.c_str());
}

void FatalDXError(std::int32_t result, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The result is not tested for failure: a result of 0 is reported as well, with "(0x00000000) No
  // error." after the text.
  const std::string text = WithResult(FormatText(format, args), result);
  va_end(args);
  Report(text.c_str());
}

// Swaps the sink in one atomic step and returns the one before, which the caller can pass back
// later to restore it. Null selects the default sink, so Report needs no check before its call.
FatalErrorSink SetFatalErrorSink(FatalErrorSink sink) {
  return g_FatalErrorSink.exchange(sink ? sink : &DefaultFatalErrorSink);
}

void DefaultFatalErrorSink(const char* text) {
  // A second fatal error while the first is being shown (say, from inside the
  // box, or from an exit-time destructor) must not show again or recurse.
  if (g_FatalErrorShowing.exchange(true)) std::_Exit(-1);
  // The box is read at this moment, so a replacement set at any time before the error is the one
  // used. Its return value is ignored: whichever button was pressed, the process ends. The log
  // channels are flushed only after the box has returned.
  g_FatalMessageBox.load()(text, plat::kMbIconError);
  EndProcessAfterFatalError();
}

// Returns the box before, for restoring it; null puts the plain box back, so the stored pointer is
// never null.
FatalMessageBox SetFatalMessageBox(FatalMessageBox box) {
  return g_FatalMessageBox.exchange(box ? box : &PlainMessageBox);
}

// Follows the same rule as SetFatalMessageBox, for the box OnOutOfMemory shows.
FatalMessageBox SetOutOfMemoryMessageBox(FatalMessageBox box) {
  return g_OutOfMemoryMessageBox.exchange(box ? box : &PlainMessageBox);
}

// The sink is one for the whole process, so while a capture lives a fatal error on another thread
// throws there too. Each capture puts back the sink it found, so nested ones must end in the
// reverse order of their creation, and a sink set in between is lost when the capture ends.
CFatalErrorCapture::CFatalErrorCapture() : m_Previous(SetFatalErrorSink(&ThrowFatalErrorRaised)) {}
CFatalErrorCapture::~CFatalErrorCapture() { SetFatalErrorSink(m_Previous); }

// Runs the action and returns the text of the fatal error that stopped it, or an empty string when
// it ran to its end. A fatal error with an empty text therefore looks like success. Other
// exceptions pass through to the caller, and the capture's destructor restores the sink on that
// way as well. The action must not swallow SFatalErrorRaised itself, or the error goes unseen
// here.
std::string FatalTextOf(const std::function<void()>& action) {
  CFatalErrorCapture capture;
  try {
    action();
  } catch (const SFatalErrorRaised& raised) {
    return raised.text;
  }
  return "";
}

// Called by operator new when an allocation fails. After it returns, new tries once more and,
// finding no handler, throws std::bad_alloc if that fails too. So the box appears once for each
// installation, and the program goes on unless nobody catches the exception. A failed std::calloc
// does not come here.
void OnOutOfMemory() {
  // Out first: the box itself allocates, and the next failure must throw, not loop.
  std::set_new_handler(nullptr);
  g_OutOfMemoryMessageBox.load()("Memory depleted", plat::kMbIconError);
}

void InstallOutOfMemoryHandler() {
  std::new_handler previous = std::set_new_handler(&OnOutOfMemory);
  // A second call finds OnOutOfMemory already in place. Saving that as the previous handler would
  // make RemoveOutOfMemoryHandler install it again instead of taking it out.
  if (previous != &OnOutOfMemory) g_PreviousNewHandler = previous;
}

// Replaces whatever handler is set at the time; with no installation before, the saved value is
// null and the result is no handler.
void RemoveOutOfMemoryHandler() { std::set_new_handler(g_PreviousNewHandler); }
