// SPDX-License-Identifier: MIT
#include "cli/HelpText.h"

#include <QCommandLineParser>

namespace cli {

namespace {

// This prose is printed after the option list, under one heading per subject, for what the
// one-line descriptions in Declared cannot hold. As a raw string literal, its line breaks and
// two-space indentation print exactly as written, and its quotes need no escaping. Nothing rewraps
// its lines, so they are wrapped by hand. Some sentences restate checks made in Options.cpp: the
// password is never an argument (parseFailure), a password given twice is refused and several are
// allowed with --decrypt (readPasswordSources). A change to those checks needs this text changed
// too.
const char* const s_epilogue = R"(
Password:
  Without --password-file or --password-env the password is read from the
  terminal without echo, or as one line from standard input when that is not a
  terminal. It is never taken as an argument, and never printed. It must have at
  least 6 characters, among them at least one upper-case letter (A-Z) and one
  lower-case letter (a-z), and no line break, tab or other control character,
  which no browser's password box could take.

Several passwords, share links and remembered keys (aes-gcm):
  --password-file and --password-env may each be given more than once: every
  password opens every page of the run, the first given being the first
  password. A password given twice is refused. To revoke a password, protect
  the pages again without it; add --new-salt to end remembered keys and share
  links too.
  Where the output already holds pages of this format, made with the same
  --kdf-iterations, that a password of the run opens, their salt is kept, so
  readers who opened them with --once are not asked again; the summary says
  whether the salt was kept or new. --new-salt always draws a new one.
  A --share-url link opens its page just as the password does: browsers do not
  send the part after '#' to servers, but it stays in the browser's history and
  wherever the link is pasted or sent. It carries the key made from the first
  password, not the password itself. A new salt (--new-salt) or another
  --kdf-iterations ends every link made before.

Once (aes-gcm):
  With --once, a password given on one page opens the other pages of the run
  in the same tab without asking, until the tab is closed (for local files,
  Firefox keeps this per folder). A site written with -d and served over https
  or from localhost (where browsers run its service worker) asks once for the
  whole browser, --once or not: the site's key then serves every tab and
  window, links opened in a new tab too, for as long as a page of the site is
  open in one of them; closing the last one forgets it. With --remember DAYS
  the browser keeps the key for DAYS, also across restarts, until Lock is
  pressed on any of its pages. Opened as local files (file://), or where the
  browser has no service worker, the site's pages open as with --once (or ask
  each time without it), and the first one opened says that the site's other
  files need https or localhost.

Pages and folders:
  In the blowfish format (and with --clean) every link of a page becomes a link
  to the maker's web site and its scripts are removed; the aes-gcm format keeps
  the page whole. The page's text is shown after a notice banner once the right
  password is given. A page named twice is protected once. A page that does not
  exist is an error. A folder needs -r: then every .htm and .html page in it and
  in its subfolders is protected. Only .htm and .html files are pages: any
  other file named is refused and left untouched. Folders named SE (earlier
  output), .bak files, this program's temporary files and pages this program
  made are skipped, and links to folders are not followed; a link to a page is
  protected at its own path (except with --save=overwrite, which refuses links).
  A folder that cannot be read is an error. Pages whose scripts or links had to
  be left in place are named in a warning.

A deployable copy (-d):
  Each folder named is the top of the copy: -r -d public site gives
  public/index.html, whether site is spelled site, ./site/, ../x/site or as an
  absolute path. Every other regular file of the walked folders is copied to the
  same path with its permission bits (never set-user-ID, set-group-ID or
  sticky: the copy is not the owner's) and modification time, sparse files
  staying sparse (a file already there with the same size, time and mode is
  left alone; an existing se.js is kept). A link to a file of the site stays a
  link to the same file of the copy (a link to a page leads to its protected
  copy); a link that leads out of the folder named, or to nothing, is left out
  with a warning naming it and where it leads (--copy-links copies what it
  leads to). Not copied: .bak files, SE folders, the output folder itself,
  links to folders, pipes and devices, and this program's temporary files. Two
  sources that would give the same path in the copy, or a folder named inside
  another named folder, are a usage error naming both, and so is a file of the
  site named like the decoder file (se.js, se-aes.js) unless the decoder is
  inline or the file holds exactly the decoder this run writes. Nothing is
  written outside the output folder, also where a link inside it leads
  elsewhere. --pages-only copies no other file.

A sealed site (--format=aes-gcm with -d):
  Every file of the walked folders that is not a page is written sealed:
  encrypted under the run's key, bound to its path below the output's top,
  keeping its name and permission bits (one that already holds the same bytes
  under the run's key is left alone). Only the files --public names, se-aes.js
  and the service worker se-aes-worker.js (written at the top) stay readable.
  Once a page is opened the service worker serves the other files decrypted;
  browsers run it only for sites served over https or from localhost, so from
  file:// the pages open but the sealed files do not.

Output:
  A progress line shows on a terminal; each run ends with one summary line
  (pages protected, files copied, pages skipped, failures). -v prints a line for
  every page and file as well; -q prints only errors, warnings and the links
  --share-url asks for.

Decrypting (--decrypt):
  Writes each page's decrypted text as UTF-8, in either page format, to the
  same places as protected pages go (-o, -d, --save): an aes-gcm page as it
  was made, the notice banner taken out (with --clean: cleaned), a page of the
  first format as its reader shows it. With -r -d a sealed site comes back
  byte for byte: its sealed files opened, its public files copied, the decoder
  files left out. For recovering text whose originals are gone, and for checking
  that a password opens a page. A page that does not open (a wrong password, a
  damaged page, a page this program did not make) is an error naming the page
  and the reason, and nothing is written for it; the other pages are still
  done. --save=overwrite keeps the protected page in the .bak, and leaves a
  page alone whose .bak is there already (it may hold the original). Every
  password given (--password-file and --password-env, each more than once) is
  tried on every page.

Exit status:
  0  every page was written (or skipped)
  1  some page failed; each failure is reported with its path and reason, and
     the other pages are still done
  2  usage or password error; nothing is written

Examples:
  quillmoor-cli --password-file=pw.txt site/*.htm
      protects every page into site/SE, with se.js beside them
  quillmoor-cli --format=aes-gcm -r --password-file=<(pass show site) -d public site
      protects the whole site into public/, keeping its folders, its pages
      whole (links and scripts work once opened) and its other files there too
  quillmoor-cli --save=overwrite --ask=box --once --decoder=inline a.htm b.htm
      copies a.htm and b.htm to a.htm.bak and b.htm.bak, then protects them in place
  QM_PASSWORD=... quillmoor-cli --password-env=QM_PASSWORD -o - page.htm > out.htm
  quillmoor-cli --decrypt --password-file=pw.txt -o recovered.htm SE/page.htm
      writes the text SE/page.htm shows once opened into recovered.htm
)";

} // namespace

// Starts from the parser's own text, which lists the options in the order Declared::addTo added
// them, each with its description. It then swaps the first line for a fixed usage line and appends
// the epilogue. parse_arguments calls it only after a successful parse with -h or --help set, and
// returns the result as the text of its Help result.
QString help_text(const QCommandLineParser& parser)
{
    // The parser's text opens with its usage line. Everything after the first line break is kept
    // as it is: the description, the positional argument and the option list.
    QString text = parser.helpText();
    // The usage line names the program, not whatever started it.
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    // Characters from 0 up to the first line break are replaced, so the break itself stays and the
    // rest of the text still starts on its own line. The fixed line ends in PAGE... to match the
    // positional argument addTo declares with that syntax.
    text.replace(0, lineEnd, QStringLiteral("Usage: quillmoor-cli [options] PAGE..."));
    // The epilogue is converted from UTF-8 on each call. Its raw string begins with a line break
    // right after the opening delimiter, which sets its first heading apart from the option list.
    return text + QString::fromUtf8(s_epilogue);
}

} // namespace cli
