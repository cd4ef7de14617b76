#!/usr/bin/env python3
"""The length check finds each function's body through the syntax that could
mislead a brace scan, and fails on long functions, long headers and stale
exceptions."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_lengths  # noqa: E402


def body(lines):
    return "".join(f"    x += {i};\n" for i in range(lines))


class FunctionScan(unittest.TestCase):
    CASES = [
        # (what, source, [(name, first line, last line)])
        ("free function", "int f(int x)\n{\n    return x;\n}\n", [("f", 1, 4)]),
        ("constructor with braced and lambda initialisers",
         "A::A(int x)\n    : a_{x}, b_([] { return 1; }), c_(x)\n{\n    run();\n}\n", [("A::A", 1, 5)]),
        ("braces in comments, strings, characters and raw strings",
         "void g()\n{\n    // {\n    /* { */ const char *s = \"{\";\n    char c = '{';\n"
         "    auto r = R\"x({)x\";\n    auto u = u'/';\n}\nvoid h() {}\n", [("g", 1, 8), ("h", 9, 9)]),
        ("digit separators are no character literals", "int k()\n{\n    return 1'000 + 0xFF'FF;\n}\nint m() { return '}'; }\n",
         [("k", 1, 4), ("m", 5, 5)]),
        ("preprocessor lines", "#define OPEN {\nvoid p()\n{\n#if 1\n}\n#else\n}\n#endif\n", [("p", 2, 5)]),
        ("members of a class after Q_OBJECT and access labels, nested types",
         "class C : public QObject\n{\n    Q_OBJECT\npublic:\n    struct S {\n        bool operator==(const S &) const { return true; }\n"
         "    };\n    int size() const\n    {\n        return 0;\n    }\nprivate slots:\n    void tick() {}\n};\n",
         [("C::S::operator ==", 6, 6), ("C::size", 8, 11), ("C::tick", 13, 13)]),
        ("trailing return type and a call operator",
         "template <typename R>\nauto opt(R read) -> std::optional<decltype(read(1))>\n{\n    return read(1);\n}\n"
         "struct F {\n    void operator()(int x) const { use(x); }\n};\n",
         [("opt", 2, 5), ("F::operator ()", 7, 7)]),
        ("a member of a nested class defined outside", "class Outer::Inner {\n    Inner(int a) : a_(a)\n    {\n    }\n};\n",
         [("Outer::Inner::Inner", 2, 4)]),
        ("tables and initialisers are no functions",
         "const int table[] = {\n    1,\n    2,\n};\nstatic const QHash<int, int> names{\n    {1, 2},\n};\n"
         "namespace n {\nenum class E { a, b };\n}\n", []),
        ("a namespace-scope lambda counts", "const auto twice = [](int x) {\n    return 2 * x;\n};\n", [("twice", 1, 3)]),
        ("a default argument in braces", "void q(std::function<void()> f = {})\n{\n    f();\n}\n", [("q", 1, 4)]),
    ]

    def test_finds_each_function_and_its_extent(self):
        for what, source, expected in self.CASES:
            with self.subTest(what):
                self.assertEqual(check_lengths.functions(source), expected)


class Check(unittest.TestCase):
    def tree(self, files, exceptions=""):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        root = folder.name
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, "src", path)), exist_ok=True)
            with open(os.path.join(root, "src", path), "w", encoding="utf-8") as file:
                file.write(text)
        listing = os.path.join(root, "exceptions.txt")
        with open(listing, "w", encoding="utf-8") as file:
            file.write(exceptions)
        return check_lengths.check(root, listing)

    def test_a_function_of_eighty_lines_passes_and_one_of_eighty_one_fails(self):
        eighty = "int f(int x)\n{\n" + body(77) + "}\n"
        self.assertEqual(self.tree({"base/A.cpp": eighty}), [])
        failures = self.tree({"base/A.cpp": "int f(int x)\n{\n" + body(78) + "}\n"})
        self.assertEqual(len(failures), 1)
        self.assertIn("src/base/A.cpp:1: f is 81 lines", failures[0])

    def test_a_listed_exception_passes_and_a_stale_one_fails(self):
        long_read = "Record Record::read(Reader &r)\n{\n" + body(90) + "}\n"
        self.assertEqual(self.tree({"base/R.cpp": long_read}, "src/base/R.cpp Record::read parser: member by member\n"), [])
        stale = self.tree({"base/R.cpp": "Record Record::read(Reader &r)\n{\n}\n"},
                          "src/base/R.cpp Record::read parser: member by member\n")
        self.assertEqual(len(stale), 1)
        self.assertIn("no longer a function over 80 lines", stale[0])

    def test_a_header_over_six_hundred_lines_fails(self):
        self.assertEqual(self.tree({"base/H.h": "\n" * 600}), [])
        failures = self.tree({"base/H.h": "\n" * 601, "base/S.cpp": "\n" * 700})
        self.assertEqual(failures, ["src/base/H.h: 601 lines, a header holds at most 600"])

    def test_a_malformed_exception_line_fails(self):
        self.assertEqual(len(self.tree({}, "src/base/R.cpp\n")), 1)


if __name__ == "__main__":
    unittest.main()
