"""python -m rastelle FILE...: each file's kind, size, frames and warnings."""
from __future__ import annotations

import sys
from typing import List, Optional

from . import Error, open as open_picture
from ._library import LibraryNotFound

USAGE = """Usage: python -m rastelle [--] FILE...
Lists each IFF picture: its kind, size, mode and frames on one line, then its warnings
(damaged data that still decodes), each on a line of its own. A file that cannot be read
or is refused goes to standard error as "rastelle: FILE: reason".
Status: 0 when every file was read, 1 when any failed, 2 for a wrong command line.
  -h, --help  show this and exit
  --          the arguments after it are files, even those starting with "-"
"""


def main(arguments: Optional[List[str]] = None) -> int:
    """Lists each file on standard output; a file that cannot be read or is refused goes on
    standard error as "rastelle: FILE: reason". Status 1 when any file failed, 2 without
    files or with an unknown option."""
    given = sys.argv[1:] if arguments is None else arguments
    files: List[str] = []
    options_end = False
    for argument in given:
        if options_end or argument == "-" or not argument.startswith("-"):
            files.append(argument)
        elif argument == "--":
            options_end = True
        elif argument in ("-h", "--help"):
            sys.stdout.write(USAGE)
            return 0
        else:
            print(f"rastelle: unknown option {argument} (a file named so goes after --)", file=sys.stderr)
            sys.stderr.write(USAGE)
            return 2
    if not files:
        sys.stderr.write(USAGE)
        return 2
    failed = 0
    for path in files:
        try:
            with open_picture(path) as picture:
                frames = picture.frames
                print(f"{path}: {picture.kind}, {picture.width} x {picture.height}, {picture.mode}, "
                      f"{frames} frame{'' if frames == 1 else 's'}")
                for warning in picture.warnings:
                    print(f"{path}: warning: {warning}")
        except LibraryNotFound as error:
            print(f"rastelle: {error}", file=sys.stderr)
            return 1
        except Error as error:
            print(f"rastelle: {path}: {error.reason}", file=sys.stderr)
            failed += 1
        except OSError as error:
            print(f"rastelle: {path}: {error.strerror or error}", file=sys.stderr)
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
