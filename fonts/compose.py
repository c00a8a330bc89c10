"""Accented Latin letters: our base letters plus our marks (src/latin/marks.txt)."""


def compose_all(latin, marks_path):
    return {}
