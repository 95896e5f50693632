// The demo's stand-in for signing in (only when the service runs with --demo-flow): a cookie
// marks the session. Pages tell the program the sign-in state; the sign-in and sign-up forms
// sign in and ask for the dashboard; the dashboard's button signs out. In a plain browser
// (no page bridge) the pages move between /login and /dashboard themselves.
"use strict";

(function () {
  const page = document.body.dataset.page;
  const signedIn = () => document.cookie.split("; ").includes("tarvik_demo_session=1");
  const setSession = (on) => {
    document.cookie = on
      ? "tarvik_demo_session=1; path=/; secure; samesite=lax"
      : "tarvik_demo_session=; path=/; secure; samesite=lax; max-age=0";
  };
  const tell = (args, fallback) => {
    if (pelloraBridge()) {
      invokeAndReport("mac_auth_state", args);
    } else if (fallback) {
      location.assign(fallback);
    }
  };

  for (const id of ["sign-in-form", "sign-up-form"]) {
    const form = document.getElementById(id);
    if (form) {
      form.addEventListener("submit", (event) => {
        event.preventDefault();
        setSession(true);
        tell({ signedIn: true, path: "/dashboard" }, "/dashboard");
      });
    }
  }
  const signOut = document.getElementById("sign-out");
  if (signOut) {
    signOut.addEventListener("click", () => {
      setSession(false);
      tell({ signedIn: false }, "/login");
    });
  }
  if (page !== "login" && page !== "signup") {
    tell({ signedIn: signedIn() }, signedIn() ? null : "/login");
  }
})();
