"""What the bench generators share: their numbers read strictly, and a file
that cannot be written told in one line.

A count that is no count (letters, a sign where none belongs, zero where
something must be written) stops the run with status 2 and a word, instead
of writing a file of nothing and saying "wrote"; a write that fails ends it
with status 1 and the reason, not a traceback.
"""
import contextlib
import math
import os
import sys
import tempfile


class Refused(Exception):
    """An argument that is no number of its kind."""


def _program():
    return os.path.basename(sys.argv[0])


def whole(text, what, least=1):
    """`text` as a whole number of at least `least`."""
    try:
        value = int(text, 10)
    except (TypeError, ValueError):
        value = None
    if value is None or value < least or text.strip() != text or text.startswith("+"):
        raise Refused('%s takes a whole number of %d or more, not "%s"' % (what, least, text))
    return value


def number(text, what, above=0.0):
    """`text` as a number (a fraction allowed) above `above`."""
    try:
        value = float(text)
    except (TypeError, ValueError):
        value = None
    if value is None or not math.isfinite(value) or value <= above or text.strip() != text:
        raise Refused('%s takes a number above %g, not "%s"' % (what, above, text))
    return value


def _new_file_mode():
    """The mode the shell's `>` gives a new file here: 0666 less the umask."""
    mask = os.umask(0)
    os.umask(mask)
    return 0o666 & ~mask


@contextlib.contextmanager
def output(path, mode="w", **kwargs):
    """`open(path, mode)` whose failures name the path, also those of a
    write or of the close (Python names the file only for the open).

    A regular file is written whole or not at all: into a temporary file
    beside it, renamed over it once complete, so that a run that fails (a
    full disk) leaves no part of it behind to pass for a whole one. A
    device or a FIFO (/dev/full, a pipe a script reads) is written as it is."""
    target = os.path.realpath(path)
    try:
        in_place = os.path.exists(target) and not os.path.isfile(target)
    except OSError:
        in_place = False
    temporary = None
    try:
        if in_place:
            with open(path, mode, **kwargs) as f:
                yield f
            return
        try:
            handle, temporary = tempfile.mkstemp(dir=os.path.dirname(target) or ".",
                                                 prefix="." + os.path.basename(target) + ".")
        except OSError as e:
            e.filename = path  # the folder it goes in cannot take it
            raise
        os.fchmod(handle, _new_file_mode())
        with os.fdopen(handle, mode, **kwargs) as f:
            yield f
        os.replace(temporary, target)
        temporary = None
    except OSError as e:
        # A failure of another file (one read while this is written) is its own.
        if e.filename is None or e.filename == temporary:
            e.filename = path
        if e.filename == path:
            e.writing = True
        raise
    finally:
        if temporary is not None:
            with contextlib.suppress(OSError):
                os.unlink(temporary)


def run(main, *args):
    """Runs `main(*args)` and returns the status to exit with."""
    try:
        return main(*args) or 0
    except Refused as e:
        sys.stderr.write("%s: %s\n" % (_program(), e))
        return 2
    except OSError as e:
        why = e.strerror or str(e)
        if getattr(e, "writing", False):
            sys.stderr.write("%s: writing %s failed: %s\n" % (_program(), e.filename, why))
        else:
            sys.stderr.write("%s: %s: %s\n" % (_program(), e.filename or "", why))
        return 1


def after(args, name):
    """The text after option `name` in `args`: None when it is not there, ""
    when nothing follows it (which no number reads as)."""
    if name not in args:
        return None
    at = args.index(name) + 1
    return args[at] if at < len(args) else ""
