"""MiniMessage reading: Component.from_minimessage against Component.from_json on the same
tree's JSON, the reader a user holding the tree as JSON would use instead.

    pip install . && python bench/minimessage.py

bench/run.py prints its rows with the others.
"""

from lorekin import Component
from timing import best_pair

# What plugin configs hold: colours by name and hex, decorations, nesting, unclosed tags.
CHAT = ("<gray>[<gold>VIP</gold>] <white>Steve<gray>: <yellow>Welcome back, <bold>Steve</bold>! "
        "You have <green>12</green> new <italic>messages</italic> and <#ff8800>3</#ff8800> "
        "<underlined>friend requests</underlined>.")
# A server list MOTD: two gradients and a rainbow, every character its own colour.
MOTD = ("<gradient:#5e4fa2:#f79459>Welcome to the Example Network</gradient>\n"
        "<bold><gradient:#ff0000:#0000ff>Survival | Creative | Minigames</gradient></bold> "
        "<rainbow>Events!</rainbow>")
# A long message: a scoreboard or book page of many styled lines, about 3 KB.
PAGE = "\n".join(CHAT for _ in range(16))

INPUTS = [("chat line", CHAT), ("gradient MOTD", MOTD), ("3 KB page", PAGE)]


def run():
    rows = []
    for name, text in INPUTS:
        size = len(text.encode())
        json_text = Component.from_minimessage(text).to_json()
        assert Component.from_json(json_text) == Component.from_minimessage(text), name
        ours, theirs = best_pair(lambda: Component.from_minimessage(text),
                                 lambda: Component.from_json(json_text))
        rows.append((f"read MiniMessage: {name} ({size} B) vs its JSON ({len(json_text)} B)",
                     ours, "Component.from_json", theirs, 0.5))
    return rows


def main():
    for name, ours, peer, theirs, target in run():
        print(f"{name}: lorekin {ours * 1e6:.1f} µs, {peer} {theirs * 1e6:.1f} µs, "
              f"ratio {theirs / ours:.1f}x (target {target}x)")


if __name__ == "__main__":
    main()
