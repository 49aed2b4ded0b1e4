// Section "About and help": the version, the app details and the vendor's pages.

import { useEffect, useState } from "react";
import type { Api } from "../../bridge/api";
import type { Bridge } from "../../bridge/bridge";
import { errorText } from "../../bridge/errors";
import type { AppInfo } from "../../bridge/types";
import { SUPPORT_EMAIL, VENDOR_ORIGIN } from "../../startup/vendor";

export const PAGES = {
  download: `${VENDOR_ORIGIN}/download/`,
  contact: `${VENDOR_ORIGIN}/contact/`,
  faq: `${VENDOR_ORIGIN}/faq/`,
  install: `${VENDOR_ORIGIN}/install/`,
  privacy: `${VENDOR_ORIGIN}/privacy/`,
  terms: `${VENDOR_ORIGIN}/terms/`,
  email: `mailto:${SUPPORT_EMAIL}`,
} as const;

export const systemLabel = (os: string) => (os === "macos" ? "macOS" : os);

/** "Tolvik 1.0.3, macOS (arm64)" */
export function appDetails(info: AppInfo): string {
  return `Tolvik ${info.version}, ${systemLabel(info.os)} (${info.arch})`;
}

export function AboutSection({ api, op }: { api: Api; op: Bridge["op"] }) {
  const [info, setInfo] = useState<AppInfo | null>(null);
  const [status, setStatus] = useState("");

  useEffect(() => {
    let gone = false;
    api.appInfo().then(
      (i) => void (gone || setInfo(i)),
      () => {},
    );
    return () => void (gone = true);
  }, [api]);

  const openPage = (url: string) => api.openLink(url).catch((e: unknown) => setStatus(errorText(e)));
  const copy = () => {
    if (!info) return;
    const details = appDetails(info);
    op("clipboard|write_text", { text: details }).then(
      () => setStatus(`Copied: ${details}`),
      () => setStatus(`Couldn't copy. ${details}`),
    );
  };

  const page = (label: string, url: string, primary = false) => (
    <button type="button" className={primary ? "primary" : undefined} onClick={() => void openPage(url)}>
      {label}
    </button>
  );

  return (
    <>
      <section className="settings-card about-card" aria-label="About Tolvik">
        <div className="about-head">
          <span className="brand-mark app-icon" aria-hidden="true" />
          <div>
            <h2>Tolvik</h2>
            <p className="muted">Version {info?.version ?? "…"}</p>
          </div>
        </div>
        <p>
          AI help for meetings and interview practice. Transcription runs on this computer; answers come from the AI
          provider you choose.
        </p>
        <dl className="facts">
          <dt>Version</dt>
          <dd className="selectable">{info?.version ?? "…"}</dd>
          <dt>System</dt>
          <dd className="selectable">{info ? `${systemLabel(info.os)}, ${info.arch}` : "…"}</dd>
        </dl>
        <div className="button-row">
          {page("Check for updates", PAGES.download)}
          <button type="button" disabled={!info} onClick={copy}>
            Copy app details
          </button>
        </div>
        <p className="note muted">Check for updates opens the download page.</p>
      </section>
      <section className="settings-card" aria-label="Help and support">
        <h2>Help and support</h2>
        <div className="button-row">
          {page(`Email ${SUPPORT_EMAIL}`, PAGES.email, true)}
          {page("Contact page", PAGES.contact)}
          {page("FAQ", PAGES.faq)}
          {page("Install steps", PAGES.install)}
        </div>
      </section>
      <section className="settings-card" aria-label="Legal">
        <h2>Legal</h2>
        <div className="button-row">
          {page("Privacy policy", PAGES.privacy)}
          {page("Terms of service", PAGES.terms)}
        </div>
      </section>
      {status !== "" && (
        <p className="status-line selectable" role="status">
          {status}
        </p>
      )}
    </>
  );
}
