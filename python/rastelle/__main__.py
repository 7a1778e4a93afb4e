"""python -m rastelle FILE...: each file's kind, size, frames and warnings."""
from __future__ import annotations

import sys
from typing import List, Optional

from . import Error, open as open_picture
from ._library import LibraryNotFound


def main(arguments: Optional[List[str]] = None) -> int:
    """Lists each file on standard output; a file that cannot be read or is refused goes on
    standard error as "rastelle: FILE: reason". Status 1 when any file failed, 2 without
    files."""
    files = sys.argv[1:] if arguments is None else arguments
    if not files:
        print("Usage: python -m rastelle FILE...", file=sys.stderr)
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
        except (Error, OSError) as error:
            reason = error.strerror if not isinstance(error, Error) and error.strerror else str(error)
            print(f"rastelle: {path}: {reason}", file=sys.stderr)
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
