"""docs/page-api.md and docs/page-api.d.ts describe the page API the program really ships:
every namespace and member of window.__BRIDGE__, enumerable or not, appears in both, and
neither declares a name the page does not have. (Which command each member sends is held
against the reference by the unit cross-check.)"""
import os
import re

DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs")


def read(name):
    with open(os.path.join(DOCS, name), encoding="utf-8") as f:
        return f.read()


def declared_names(dts):
    """{namespace: {member names}} from the TalveroBridge declarations."""
    names = {}
    for match in re.finditer(r"^  namespace (\w+) \{\n(.*?)^  \}", dts, re.S | re.M):
        members = re.findall(r"^    (?:function|class|const|enum) (\w+)", match.group(2), re.M)
        names[match.group(1)] = set(members)
    return names


def documented_sections(md):
    """{namespace: section text} from the '## name' sections."""
    parts = re.split(r"^## (\w+)\n", md, flags=re.M)
    return dict(zip(parts[1::2], parts[2::2]))


def test_reference_and_declarations_match_the_page(app, platform):
    shipped = platform.run_js("""
        const api = window.__BRIDGE__;
        const out = {};
        for (const ns of Object.getOwnPropertyNames(api)) out[ns] = Object.getOwnPropertyNames(api[ns]).sort();
        return out;""")
    declared = declared_names(read("page-api.d.ts"))
    sections = documented_sections(read("page-api.md"))
    assert {"shell", "notification"} <= set(shipped)  # the namespaces that Object.keys does not list
    assert sorted(declared) == sorted(shipped)
    assert sorted(sections) == sorted(shipped)
    bridge_type = re.search(r"readonly __BRIDGE__: \{(.*?)\};", read("page-api.d.ts"), re.S).group(1)
    assert sorted(re.findall(r"readonly (\w+):", bridge_type)) == sorted(shipped)
    for ns, members in shipped.items():
        assert declared[ns] == set(members), ns
        for member in members:
            assert re.search(r"`(\w+\.)?" + re.escape(member) + r"\b", sections[ns]), f"{ns}.{member} undocumented"
