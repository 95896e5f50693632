"""Signing in and out as a new user: which windows the user sees at each step, the settings
window opened from a page, and the settings page steering the main window."""

import harness
from pellora_case import (MAIN, SETTINGS, SIGNIN, USER_AGENT, PelloraCase, is_invoke,
                          window_requests)


def reported_auth(signed_in, path):
    return lambda r: (is_invoke("mac_auth_state", path)(r) and r["data"]["ok"]
                      and r["data"]["args"]["signedIn"] is signed_in)


class SignInFlow(PelloraCase):
    demo_flow = True

    def test_sign_in_settings_and_sign_out(self):
        program = self.start_program()

        # A new user: the page reports signed out; only the sign-in window is on screen.
        self.wait_for_report(reported_auth(False, "/"), 30, 0, "the signed-out report of /")
        signin = self.wait_visible(SIGNIN)
        login = self.wait_page_load("/login")
        self.assertTrue(self.exists(MAIN))
        self.assertFalse(self.visible(MAIN), "main is shown to a signed-out user")
        self.assertEqual(login["data"]["viewport"], [460, 640])
        self.screenshot("1-signed-out-sign-in-window", shows={SIGNIN: harness.PAGE_BACKGROUND})

        # Signing in: the sign-in window is destroyed and "main" shows the page it asked for.
        seq = self.service.last_seq()
        self.click_control(signin, login, "sign-in")
        # The sign-in page may be gone before it can report its call's answer: the call itself
        # destroys its window. The dashboard in "main" is what the sign-in brings.
        dashboard = self.wait_page_load("/dashboard", since=seq)
        self.assertEqual(dashboard["data"]["href"], "https://localhost/dashboard")
        main = self.wait_visible(MAIN)
        self.wait_gone(SIGNIN)
        self.screenshot("2-signed-in-main-dashboard", shows={MAIN: harness.PAGE_BACKGROUND})

        # The page opens the settings window on a section.
        self.service.arrange({"/dashboard": [{"invoke": "mac_open_settings",
                                              "args": {"section": "billing"}}]})
        seq = self.service.last_seq()
        self.press_keys("ctrl+r", window=main)
        self.wait_for_report(lambda r: is_invoke("mac_open_settings", "/dashboard")(r)
                             and r["data"]["ok"], 30, seq, "the dashboard to open the settings")
        settings = self.wait_visible(SETTINGS)
        billing = self.wait_page_load("/settings/billing", since=seq)
        self.assertEqual(billing["data"]["href"], "https://localhost/settings/billing")
        self.screenshot("3-settings-on-billing", shows={SETTINGS: harness.PAGE_BACKGROUND})

        # The settings page sends "main" to the analytics; the settings window stays open.
        self.service.arrange({"/settings/billing": [{"invoke": "mac_open_in_main",
                                                     "args": {"path": "/analytics"}}]})
        seq = self.service.last_seq()
        self.press_keys("ctrl+r", window=settings)
        analytics = self.wait_page_load("/analytics", since=seq)
        self.assertEqual(analytics["data"]["href"], "https://localhost/analytics")
        self.wait_visible(MAIN)
        self.assertTrue(self.visible(SETTINGS), "the settings window went away")
        self.screenshot("4-main-on-analytics", shows={MAIN: harness.PAGE_BACKGROUND})

        # Signing out from the dashboard: settings destroyed, "main" hidden, sign-in back.
        self.service.arrange({})
        seq = self.service.last_seq()
        self.click_control(main, analytics, "link /dashboard")
        dashboard = self.wait_page_load("/dashboard", since=seq)
        seq = self.service.last_seq()
        self.click_control(main, dashboard, "sign-out")
        self.wait_for_report(reported_auth(False, "/dashboard"), 30, seq, "the signed-out report")
        self.wait_gone(SETTINGS)
        self.wait_hidden(MAIN)
        self.assertTrue(self.exists(MAIN), "main was destroyed")
        self.wait_visible(SIGNIN)
        self.wait_page_load("/login", since=seq)
        self.screenshot("5-signed-out-again", shows={SIGNIN: harness.PAGE_BACKGROUND})

        self.assertTrue(program.running())
        wrong = [(r["path"], r["user_agent"]) for r in window_requests(self.service.requests())
                 if r["user_agent"] != USER_AGENT]
        self.assertEqual(wrong, [])


# Reports the page sends at once, without waiting for the answers: alternately signed out and
# signed in, so they race on the program's workers.
REPORT_BURST = """
const calls = [];
for (let i = 0; i < step.count; i++) {
  calls.push(pelloraInvoke("mac_auth_state", { signedIn: i % 2 === 1 })
    .then(() => "ok", (error) => String(error)));
}
await report("burst-done", { outcomes: await Promise.all(calls) });
"""


class RacingReports(PelloraCase):
    def test_the_windows_and_the_settings_item_agree_after_racing_reports(self):
        self.service.arrange({"/": [{"run": REPORT_BURST, "count": 40}]})
        self.start_program()
        done = self.wait_for_report(lambda r: r["kind"] == "burst-done", timeout=60)
        self.assertEqual(done["data"]["outcomes"], ["ok"] * 40)
        # Every answer came after its windows changed: what is on screen now stays.
        signed_in = self.visible(MAIN)
        self.assertEqual(self.visible(SIGNIN), not signed_in,
                         "main and the sign-in window are both shown or both hidden")
        self.screenshot("1-after-the-reports")
        # The Settings item asks the stored state: signed in, it opens the settings window;
        # signed out, it brings the sign-in window forward and opens nothing.
        window = self.wait_visible(MAIN if signed_in else SIGNIN)
        self.press_keys("ctrl+comma", window=window)
        if signed_in:
            self.wait_visible(SETTINGS)
            return
        # The menu's actions run in order: once the reload that follows has loaded a page,
        # the Settings item has done all it would.
        seq = self.service.last_seq()
        self.press_keys("ctrl+r", window=window)
        self.wait_for_report(lambda r: r["kind"] == "page-load", 30, seq, "the reloaded page")
        self.assertFalse(self.exists(SETTINGS), "settings opened for a signed-out user")
        self.assertFalse(self.visible(MAIN))
        self.assertTrue(self.visible(SIGNIN))


if __name__ == "__main__":
    harness.main()
