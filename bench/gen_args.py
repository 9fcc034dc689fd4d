"""What the bench generators share: their numbers read strictly, and a file
that cannot be written told in one line.

A count that is no count (letters, a sign where none belongs, zero where
something must be written) stops the run with status 2 and a word, instead
of writing a file of nothing and saying "wrote"; a write that fails ends it
with status 1 and the reason, not a traceback.
"""
import contextlib
import errno
import math
import os
import shutil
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


def _new_folder_mode():
    """The mode `mkdir` gives a new folder here: 0777 less the umask."""
    mask = os.umask(0)
    os.umask(mask)
    return 0o777 & ~mask


def _move_into(source, target):
    """Moves every entry of folder `source` into folder `target`, replacing
    files of the same name; a folder of the same name takes the entries of
    its namesake in turn."""
    for name in sorted(os.listdir(source)):
        there = os.path.join(target, name)
        here = os.path.join(source, name)
        if os.path.isdir(there) and not os.path.islink(there) and os.path.isdir(here) \
                and not os.path.islink(here):
            _move_into(here, there)
        else:
            os.replace(here, there)


@contextlib.contextmanager
def folder(path):
    """Writes a folder whole or not at all: yields a scratch folder beside
    `path`, private and hidden, for the files to be written into; once every
    one is written they take their places in `path` (made as `mkdir -p`
    would, when missing). A run that fails (a full disk) or is stopped
    leaves nothing behind: the scratch folder goes with what it holds, and
    so do the folders above `path` that the run made. A failure is told
    under the name the file was to have in `path`."""
    target = os.path.abspath(path)
    if os.path.lexists(target) and not os.path.isdir(target):
        raise FileExistsError(errno.EEXIST, os.strerror(errno.EEXIST), path)
    made = []  # the folders above `path` made here, the innermost last
    parent = os.path.dirname(target)
    missing = []
    while parent and not os.path.isdir(parent):
        missing.append(parent)
        parent = os.path.dirname(parent)
    scratch = None
    try:
        for above in reversed(missing):
            os.mkdir(above)
            made.append(above)
        try:
            scratch = tempfile.mkdtemp(dir=os.path.dirname(target), prefix="." + os.path.basename(target) + ".")
        except OSError as e:
            e.filename = path
            raise
        try:
            yield scratch
        except OSError as e:
            if e.filename and str(e.filename).startswith(scratch + os.sep):
                e.filename = os.path.join(path, os.path.relpath(e.filename, scratch))
            raise
        if os.path.isdir(target):
            _move_into(scratch, target)
        else:
            os.chmod(scratch, _new_folder_mode())
            os.rename(scratch, target)
            scratch = None
        made = []
    finally:
        if scratch is not None:
            shutil.rmtree(scratch, ignore_errors=True)
        for above in reversed(made):
            with contextlib.suppress(OSError):
                os.rmdir(above)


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
