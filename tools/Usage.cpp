/*
 * Holds the help texts of the command line, one for the tool as a whole and one for each command,
 * and looks them up by command name. usage copies the chosen text into a string and leaves
 * printing and exit status to its caller. Each text is a single literal made of adjacent pieces,
 * so a line ends only where a piece has its \n. The texts repeat defaults, limits and paths that
 * the commands' code also holds, and nothing checks at build time that the two agree, so a change
 * to one has to be carried over to the other.
 */
#include "Usage.h"

namespace zorvane_tool
{

namespace
{
// The text for an empty command name. A command stands in three places that have to agree: its
// entry here, its own text below and its branch in usage. Entries begin with the word that usage
// knows, and preset also shows its subcommand, save, which is not part of that word. The --help
// and --version of the closing lines are not keys of usage, which gives an empty string for them.
const char* const kOverview =
    "usage: zorvane COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands for product authors; a product is a folder holding <Name>.csd, its widget\n"
    "descriptors (zorvane/widgets/<type>.js) and its editor page (index.html).\n"
    "\n"
    "  new NAME            makes a product folder NAME to start from\n"
    "  inspect DIR|CSD     what the plug-in makes of a product: name, class ID, channel I/O,\n"
    "                      parameter count and widget list\n"
    "  check DIR|CSD       every problem of a product, at its file and line, from reading\n"
    "                      it and from running it for a few seconds\n"
    "  install DIR         installs a product into ~/.vst3, ~/.lv2 and the resource directory\n"
    "  bundle DIR          makes self-contained NAME.vst3 and NAME.lv2 bundles for others\n"
    "  package DIR         makes a Debian package that installs the bundles for every user\n"
    "  render PRODUCT      runs audio (and MIDI) through an installed product as a host does\n"
    "  show PRODUCT        opens an installed product's editor in a window as a host does, or\n"
    "                      takes a screenshot of it\n"
    "  preview DIR|PRODUCT serves a product's page to your browser with a live instance\n"
    "                      behind it, reloaded when a file of the product changes\n"
    "  preset save DIR NAME  writes a preset of the product, which hosts list by NAME\n"
    "\n"
    "zorvane COMMAND --help describes each command, zorvane --version gives the version.\n"
    "Every failure exits non-zero with a one-line reason on standard error.\n";

// The template names stand both in the synopsis and in the option list, so a new one has to be
// added twice. The \"pluginId\" rule counts letters and digits only: for the name My-Synth the
// first four are M, y, S and y, with the hyphen passed over. The text promises that a new product
// passes zorvane check --strict, and kCheck says that --strict makes warnings fail too, so a
// warning added to check also concerns the templates.
const char* const kNew =
    "usage: zorvane new NAME [--template effect|instrument|player] [--in DIR]\n"
    "\n"
    "Makes the folder DIR/NAME (DIR defaults to the current folder) holding a complete\n"
    "product that passes zorvane check --strict as it is: NAME.csd with its <Zorvane>\n"
    "interface section and orchestra, the editor page index.html with css/ and js/, and the\n"
    "descriptor of every widget type in zorvane/widgets/. Then it prints what to do next.\n"
    "NAME starts with a letter, then letters, digits, '_' or '-'; its first four letters and\n"
    "digits make the \"pluginId\", unless an installed product has those: then the first of\n"
    "them with a number at its end that none has (\"Uxi2\"). The folder must not exist yet.\n"
    "The instrument and the player come with notes.mid, a few notes that the render command\n"
    "printed plays them with.\n"
    "\n"
    "  --template effect      (the default) the host's audio through a filter and a gain\n"
    "  --template instrument  a synthesizer played by the host's MIDI and an on-screen\n"
    "                         keyboard\n"
    "  --template player      a pattern of notes at a tempo, with no input needed; MIDI\n"
    "                         notes move it to their key\n"
    "  --in DIR               make the folder in DIR\n";

// The naming rule at the end is the one ProductRequest.h gives for the default name, and kInstall
// repeats it in short. For a folder Echo holding Echo.csd and Old.csd the name is Echo; when
// Old.csd is the only CSD, it is Old. Naming the file Old.csd directly gives Old in either case.
// If the rule changes, all of these places have to follow.
const char* const kInspect =
    "usage: zorvane inspect DIR|CSD\n"
    "\n"
    "Prints what the plug-in module derives from the product: its name, class ID, channel\n"
    "I/O string, what hosts list it as, its host parameters as hosts see them (each one's\n"
    "channel, title, range, default, continuous or stepped with its values, skew and unit)\n"
    "and its widget list (index, type, channel, automatable). DIR is\n"
    "a product folder holding its CSD and its zorvane/widgets scripts; the product is named\n"
    "after the folder when it holds <folder name>.csd, else after its only CSD. A CSD file\n"
    "names the product after its own name.\n";

// Sorts findings into three kinds with different effects on the exit status. A problem gives 1.
// Two warnings and no problem give 0, or 1 with --strict. Notes about what is installed count as
// neither, so on their own they leave 0 even with --strict. A new finding belongs in the list of
// its kind, since a reader learns from its place whether it can fail a build. The entries on
// compile errors and silent output matter to render as well, whose messages send users to this
// command for both.
const char* const kCheck =
    "usage: zorvane check DIR|CSD [--strict]\n"
    "\n"
    "Reports every problem that changes what the plug-in makes of the product, one a line\n"
    "as FILE:LINE[:COLUMN]: MESSAGE (FILE: MESSAGE when no line applies):\n"
    "  - the CSD missing, or failing to compile or start in Csound (Csound's own messages,\n"
    "    at the lines Csound names; the widget opcodes are available as in the plug-in)\n"
    "  - options in <CsOptions> that the plug-in refuses, leaving the instance silent:\n"
    "    channel counts or a sample rate other than the plug-in's\n"
    "  - init and performance errors, and output that is not finite, in three seconds of\n"
    "    performance as a host would run it: the parameters at their defaults, a 220 Hz tone\n"
    "    at every input, and a few MIDI notes when the CSD opens its MIDI input\n"
    "  - no <Zorvane> section, or one that is not valid JSON (at the offending line and\n"
    "    column of the CSD), or an #include or companion <Name>.json file that is missing\n"
    "    or not valid JSON\n"
    "  - widget entries (numbered from 1) that are not objects, have no \"type\", or whose\n"
    "    type has no usable descriptor zorvane/widgets/<type>.js\n"
    "  - descriptor files without a \"this.props =\" object, with unbalanced braces, with\n"
    "    props that are not strict JSON, or whose props lack their own \"type\"\n"
    "  - a channelConfig that asks for more channels than the orchestra's nchnls and\n"
    "    nchnls_i\n"
    "  - two widgets on one channel where that changes behaviour: both automatable, of\n"
    "    different types, or one carrying a number and the other a string\n"
    "  - automatable widgets lacking the numbers their host parameter is made from\n"
    "  - no index.html\n"
    "and warns (\"FILE:LINE: warning: MESSAGE\") of what the plug-in copes with but the\n"
    "author probably did not mean:\n"
    "  - a score that ends (at the statement that ends it), or output that stays silent,\n"
    "    during those three seconds\n"
    "  - keys of widget entries that neither the plug-in nor any of the product's\n"
    "    descriptors knows (with the known key it was probably meant to be)\n"
    "  - sr set in the orchestra: the plug-in runs Csound at the host's rate\n"
    "  - chnget/chnset names that no widget declares (with the widget channel it was\n"
    "    probably meant to be), widget opcodes on channels no widget has, widgets the\n"
    "    orchestra never names, and channel names computed at run time, which check cannot\n"
    "    follow\n"
    "  - MIDI opcodes (each named) or a keyboard widget while <CsOptions> opens no MIDI\n"
    "    input (-M0)\n"
    "  - options in <CsOptions> that the plug-in overrides: audio devices (-o, -i), an\n"
    "    audio or MIDI module (-+rtaudio, -+rtmidi), the control rate (-k), buffer sizes\n"
    "    (-b, -B)\n"
    "  - a \"pluginId\" that is missing, longer than four characters, not ASCII, or the same\n"
    "    as an installed product's (a host takes the two for one plug-in)\n"
    "\n"
    "  --strict   warnings fail the check too\n"
    "\n"
    "Exits 0 and prints \"<Name>: no problems found\" for a clean product, and exits 0 after\n"
    "printing warnings only; otherwise (or with --strict) exits 1 with the number of\n"
    "problems or warnings on standard error. It also warns, without counting a problem or\n"
    "a warning (even with --strict), and then ends with \"<Name>: no problems found in the\n"
    "product; N warnings about what is installed\", when the bundle hosts find for the\n"
    "product's name (in ~/.vst3, /usr/lib/vst3 or /usr/local/lib/vst3) has the form's same\n"
    "\"version\" but other parameters: hosts that cached its parameters by class ID and\n"
    "version would keep the old ones; and when the LV2 bundle hosts find for it (in\n"
    "$LV2_PATH, by default ~/.lv2, /usr/local/lib/lv2 or /usr/lib/lv2) has Turtle files that\n"
    "no longer describe the product its module loads: LV2 hosts read the ports from those\n"
    "files.\n";

const char* const kInstall =
    "usage: zorvane install DIR [--name NAME] [--force] [--module PATH]\n"
    "\n"
    "Installs the product in DIR for the current user:\n"
    "  ~/.vst3/NAME.vst3/Contents/x86_64-linux/NAME.so   a copy of the plug-in module\n"
    "  ~/.lv2/NAME.lv2/NAME.so                           the same module, for LV2 hosts\n"
    "  ~/.lv2/NAME.lv2/manifest.ttl, NAME.ttl            what the module says of the product\n"
    "  ~/Library/ZorvaneAudio/NAME/                      a copy of DIR, its CSD as NAME.csd\n"
    "The editor's helper, zorvane-webview, and its server, zorvane-server.so, go beside\n"
    "each copy of the module. Install again (with --force) after changing the product's\n"
    "channels or parameters: LV2 hosts read them from the .ttl files, which only install\n"
    "writes.\n"
    "NAME defaults to the product's name (the folder's name, or the stem of its only CSD);\n"
    "it must be a plain file name. The logs in DIR are not copied; those of the installed\n"
    "product (NAME.log and NAME.old.log) are kept.\n"
    "\n"
    "  --name NAME    install under another name (the CSD is installed as NAME.csd)\n"
    "  --force        replace bundles or a product folder already installed under NAME\n"
    "                 (without it, existing files are left alone and install fails)\n"
    "  --module PATH  the plug-in module to install; by default $ZORVANE_MODULE, the module\n"
    "                 built with this tool, or Zorvane.so beside the tool or in\n"
    "                 ../lib/zorvane/\n";

// The CSD in the user's own folder comes before the one in the bundle, so an author who has the
// product installed hears that copy and not the bundled one. The log path does not depend on which
// CSD was loaded, and locateProductModule builds it the same way, from the home directory and the
// module's stem. --name and --module are explained by pointing to install; a change to their
// meaning in kInstall therefore changes this text and kPackage too.
const char* const kBundle =
    "usage: zorvane bundle DIR --out OUT [--name NAME] [--module PATH]\n"
    "\n"
    "Makes OUT/NAME.vst3, a bundle that carries its product and works for any user once\n"
    "copied into ~/.vst3, /usr/lib/vst3 or /usr/local/lib/vst3:\n"
    "  Contents/x86_64-linux/NAME.so       a copy of the plug-in module\n"
    "  Contents/x86_64-linux/zorvane-webview  the editor's web view helper\n"
    "  Contents/x86_64-linux/zorvane-server.so  the editor's server\n"
    "  Contents/Resources/NAME/            a copy of DIR, its CSD as NAME.csd\n"
    "and OUT/NAME.lv2, the same for LV2 hosts once copied into ~/.lv2, /usr/lib/lv2 or\n"
    "/usr/local/lib/lv2:\n"
    "  NAME.so, zorvane-webview, zorvane-server.so  the module, the helper and the server\n"
    "  manifest.ttl, NAME.ttl              what the module says of the product\n"
    "  Resources/NAME/                     a copy of DIR, its CSD as NAME.csd\n"
    "The module loads ~/Library/ZorvaneAudio/NAME/NAME.csd when that exists, else the\n"
    "product in its own bundle; its log is always ~/Library/ZorvaneAudio/NAME/NAME.log.\n"
    "Bundles already in OUT are replaced; when one had the form's same \"version\" but other\n"
    "parameters, a warning says so (hosts cache parameters by class ID and version).\n"
    "\n"
    "  --out OUT      the folder to make the bundles in (created when missing)\n"
    "  --name NAME    bundle under another name, as zorvane install --name\n"
    "  --module PATH  the plug-in module to bundle, found as zorvane install finds it\n";

// <name> and NAME differ on purpose: the package is named in lower case, while the bundles keep
// the name as it was given. With NAME Echo, version 1.2.0 and architecture amd64 the file is
// zorvane-echo_1.2.0_amd64.deb, it installs Echo.vst3 and Echo.lv2, and it is removed as
// zorvane-echo. The two ways to fill Depends are those SharedLibraryDepends.h describes, in the
// same order; only the first gives minimum versions.
const char* const kPackage =
    "usage: zorvane package DIR --out OUT [--name NAME] [--module PATH]\n"
    "\n"
    "Makes OUT/zorvane-<name>_<version>_<arch>.deb with dpkg-deb: it installs the bundles\n"
    "zorvane bundle makes as /usr/lib/vst3/NAME.vst3 and /usr/lib/lv2/NAME.lv2, where every\n"
    "Linux VST 3 and LV2 host looks.\n"
    "Its fields come from the product and from what its binaries link against:\n"
    "  Package     zorvane- and NAME in lower case\n"
    "  Version     the form's \"version\" (default 1.0.0); it must be a Debian version\n"
    "  Maintainer  the form's \"author\" (default ZorvaneAudio), best as \"Name <mail>\"\n"
    "  Depends     the packages of the libraries the module and the helper need (Csound,\n"
    "              libsndfile, libsoxr, WebKitGTK...), from dpkg-shlibdeps, else ldd and\n"
    "              dpkg -S\n"
    "Users install it with sudo apt-get install ./FILE.deb, which brings in what it depends\n"
    "on, and remove it with sudo apt-get remove zorvane-<name>.\n"
    "\n"
    "  --out OUT      the folder to write the package to (created when missing)\n"
    "  --name NAME    package under another name, as zorvane install --name\n"
    "  --module PATH  the plug-in module to package, found as zorvane install finds it\n";

// Repeats numbers kept elsewhere: the 512 frames and tempo 120 are defaults in RenderOptions,
// while 48000 Hz, 10 seconds, the block range and the extra second after a MIDI file are in
// RenderCommand.cpp. The accepted range of --rate and the limit of one day are told by render's
// error messages and not here. In --set division=1/4 the value is the text of a list item, not a
// quotient. The channel rules for --in follow the loop in renderThrough: a stereo file into four
// inputs fills the first two and leaves the others silent.
const char* const kRender =
    "usage: zorvane render PRODUCT --out OUT [--in IN] [--set CHANNEL=VALUE]... [--midi FILE]\n"
    "                      [--block N] [--rate R] [--seconds S] [--tempo BPM]\n"
    "\n"
    "Loads an installed product's module, PRODUCT.vst3/Contents/x86_64-linux/PRODUCT.so\n"
    "in the first of ~/.vst3, /usr/lib/vst3 and /usr/local/lib/vst3 that has it, through\n"
    "its VST 3 interface as a host does, streams IN through it block by block and writes\n"
    "OUT. PRODUCT may also be the path of a .vst3 bundle or a module; its CSD must be\n"
    "installed (~/Library/ZorvaneAudio/PRODUCT/PRODUCT.csd) or carried by its bundle\n"
    "(Contents/Resources/PRODUCT/PRODUCT.csd). The product's\n"
    "log stays in its log file (its Csound messages are shown when its CSD does not\n"
    "compile, and the render fails); standard output says what was rendered and gives the\n"
    "peak and RMS level, in dBFS over all channels, of the input and of the output.\n"
    "\n"
    "  --out OUT     the output file; its format family comes from its extension (.wav,\n"
    "                .flac, .aif/.aiff, .ogg, .caf, .w64, .au), else from the input's; it\n"
    "                keeps the input's sample encoding where that family allows\n"
    "  --in IN       the input audio file (any format libsndfile reads). A mono file feeds\n"
    "                every input channel; otherwise channel i feeds input i, extra channels\n"
    "                are dropped and missing ones are silent. Without --in the input is\n"
    "                silence\n"
    "  --set CHANNEL=VALUE\n"
    "                sets the parameter titled CHANNEL (the widget's channel) to VALUE in its\n"
    "                own units, or to the item VALUE of a list (--set division=1/4), from the\n"
    "                first sample on; repeatable\n"
    "  --midi FILE   a Standard MIDI File (format 0 or 1) whose events reach the product at\n"
    "                their sample offsets through the file's tempo map: notes and poly\n"
    "                pressure as note events, controllers, channel pressure and pitch bend\n"
    "                through the product's MIDI controller mapping\n"
    "  --block N     frames per block, 1 to 65536 (default 512)\n"
    "  --rate R      sample rate in Hz (default: the input's, else 48000); with --in it must\n"
    "                equal the input's, since render does not resample\n"
    "  --seconds S   length of the output (default: the input's length; without --in, the\n"
    "                MIDI file's length plus one second, or 10 seconds); past the input's end\n"
    "                the input is silence\n"
    "  --tempo BPM   the host's tempo the product sees (default 120); the transport plays in\n"
    "                4/4 from the first frame\n"
    "\n"
    "Csound's init and performance errors (from the product's log) are repeated on standard\n"
    "error and make render exit 1 after writing OUT; a silent output is pointed out.\n"
    "\n"
    "The output is as long as asked: the product's ksmps latency is not compensated. A\n"
    "progress bar is drawn on standard error when it is a terminal and the render is over a\n"
    "second long.\n";

// --in does not mean quite the same as in kRender: here the file plays in a loop, there silence
// follows its end. The rate follows a like rule in both, the file's own or else 48000 Hz, but
// preview has no option to set it. PORT in the address is the number given with --port or the one
// the system picked.
const char* const kPreview =
    "usage: zorvane preview DIR|CSD|PRODUCT [--in FILE] [--port N] [--seconds S]\n"
    "\n"
    "Runs the product in DIR (or an installed PRODUCT) as a host would, and serves its page at\n"
    "http://127.0.0.1:PORT/ for your own browser, where its developer tools work on it: the\n"
    "page talks to the live instance as it does in a host's editor (parameters, widgets,\n"
    "MIDI from the page). When a file of the product changes, the instance is made anew\n"
    "from it with the parameter values and string channels it had, and the page reloads.\n"
    "The instance's log records are printed as they are written. Only this computer's\n"
    "browser pages of this address reach the server.\n"
    "\n"
    "  --in FILE      play FILE at the instance's inputs, in a loop (default: silence); the\n"
    "                 instance runs at its sample rate, else at 48000 Hz. The output is not\n"
    "                 played: zorvane render writes it to a file\n"
    "  --port N       serve on port N (default: one the system picks)\n"
    "  --seconds S    end after S seconds (default: at Ctrl-C)\n";

// The synopsis includes the subcommand save, although usage finds this text under preset alone.
// Values have an order of precedence: a parameter has its default, or the value of a running
// preview when --from-preview is given, and --set names the exceptions. String channels have no
// default here and are written when --set or the preview supplies them. For a file inside the
// product, DIR/samples/kick.wav becomes ./samples/kick.wav, which still holds after the product is
// installed elsewhere.
const char* const kPreset =
    "usage: zorvane preset save DIR NAME [--set CHANNEL=VALUE]... [--from-preview URL]\n"
    "                                    [--force]\n"
    "\n"
    "Writes DIR/presets/NAME.json: the value of every host parameter of the product in DIR,\n"
    "at its default unless --set gives another, by channel name (a list's by its item), and\n"
    "the string channels that --set names. Hosts list the product's presets by name once it\n"
    "is installed again (zorvane install DIR --force) or bundled. A path inside DIR given to\n"
    "a string channel is written as ./PATH, so that it names the installed product's file.\n"
    "\n"
    "  --set CHANNEL=VALUE  a parameter's value in its own units, or a list's item; or a\n"
    "                       string channel's text (repeatable)\n"
    "  --from-preview URL   start from the values (and the string channels) that a running\n"
    "                       zorvane preview of the product holds, at URL (or its port)\n"
    "  --force              replace a preset of that name\n";

// --seconds changes its meaning with --screenshot: 5 alone closes the editor after five seconds,
// while with a screenshot it is the longest wait for the editor to settle, in place of 20.
// ShowOptions marks the option as not given by a negative value, and its comment repeats the 20
// seconds. PRODUCT is explained by pointing to render, so the forms it may take are those of
// locateProductModule.
const char* const kShow =
    "usage: zorvane show PRODUCT [--screenshot PNG] [--seconds S] [--socket] [--headless]\n"
    "\n"
    "Opens an installed product's editor as a Linux VST 3 host does: loads its module as\n"
    "zorvane render does (PRODUCT may also be the path of a .vst3 bundle or a module),\n"
    "creates its editor view and attaches it to an X11 window whose run loop drives the view\n"
    "through its plug frame. The window is on $DISPLAY, or on a private Xvfb server when\n"
    "DISPLAY is unset or with --headless. The product's log stays in its log file. A product\n"
    "without an editor fails with the reason.\n"
    "\n"
    "  --screenshot PNG  waits until the editor has drawn (the window shows more than its\n"
    "                    magenta background) and has not changed for half a second, writes\n"
    "                    what the window shows to PNG, prints PNG's path and exits; fails\n"
    "                    when the editor has not settled within 20 seconds\n"
    "  --seconds S       closes the editor after S seconds (default: when the window is\n"
    "                    closed, or on Ctrl-C); with --screenshot, the longest wait instead\n"
    "                    of 20 seconds\n"
    "  --socket          the window also acts as an XEmbed embedder for the client window the\n"
    "                    editor puts in it: maps it as its _XEMBED_INFO asks and gives it the\n"
    "                    focus\n"
    "  --headless        uses a private Xvfb server even when DISPLAY is set\n";
} // namespace

// Matches the whole word exactly, with case: render finds its text, Render does not. The order of
// the tests has no effect, because the names are distinct. Each return builds a new string from
// the constant, so the caller owns its copy.
std::string usage(const std::string& command)
{
    // Tested apart from the names, so that no command at all gets the overview while an unknown
    // one does not.
    if (command.empty())
        return kOverview;
    if (command == "new")
        return kNew;
    if (command == "inspect")
        return kInspect;
    if (command == "check")
        return kCheck;
    if (command == "install")
        return kInstall;
    if (command == "bundle")
        return kBundle;
    if (command == "package")
        return kPackage;
    if (command == "render")
        return kRender;
    if (command == "show")
        return kShow;
    if (command == "preview")
        return kPreview;
    // The subcommand must be left off by the caller: \"preset save\" as one string would match
    // nothing.
    if (command == "preset")
        return kPreset;
    // Being empty tells the caller that there is no such command. That works as long as no text
    // above is empty, so a new command needs its text together with its branch.
    return "";
}

} // namespace zorvane_tool
