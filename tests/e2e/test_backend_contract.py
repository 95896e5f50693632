"""The shell's contract over the GTK backend: the cases of
tests/headless/backend_contract/contract_cases.h, which also run over the in-memory backend,
here with real GTK windows on the test's display. Each case runs in a process of its own, since
a process has one GTK main loop."""

import harness


class BackendContract(harness.E2ETestCase):
    start_service = False

    def program(self):
        program = self.paths.build_dir / "tests" / "e2e" / "backend_contract" / "backend_contract_gtk"
        if not program.is_file():
            self.fail(f"the contract program is not built: {program}")
        return program

    def cases(self, program):
        listed = self.run_tool(program, "--gtest_list_tests")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        cases, suite = [], None
        for line in listed.stdout.splitlines():
            if not line.strip():
                continue
            if not line.startswith(" "):
                suite = line.split()[0]
            else:
                cases.append(suite + line.split()[0])
        return cases

    def test_every_case_holds_on_gtk(self):
        program = self.program()
        cases = self.cases(program)
        self.assertGreaterEqual(len(cases), 10, "the contract's cases are listed")
        for case in cases:
            with self.subTest(case=case):
                ran = self.run_tool(program, f"--gtest_filter={case}", timeout=120)
                name = case.replace("/", "-")
                (self.artifacts / f"{name}.stdout").write_text(ran.stdout)
                (self.artifacts / f"{name}.stderr").write_text(ran.stderr)
                self.assertEqual(ran.returncode, 0, f"{case}:\n{ran.stdout[-4000:]}\n{ran.stderr[-2000:]}")
                self.assertIn("[  PASSED  ] 1 test", ran.stdout, "the case ran")


if __name__ == "__main__":
    harness.main()
