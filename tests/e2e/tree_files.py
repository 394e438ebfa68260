"""Writing a test tree of files at fixed times, shared by the case modules."""

import os

FIXED_TIME = 1600000000  # an even second, as ZIP stores times


def write_tree(root, files, stamp=FIXED_TIME):
    """Writes each name of FILES (slashes for folders) with its bytes, at STAMP."""
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as handle:
            handle.write(data)
        os.utime(path, (stamp, stamp))
