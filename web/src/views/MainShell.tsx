// The main window's frame: sidebar, capture bar, banners and one view at a time.

import { useCallback, useEffect, useState } from "react";
import { errorText } from "../bridge/errors";
import { reportUnhandled } from "../chat/services";
import { watchMeetingEnd } from "./copilot";
import type { AppInfo, MeetingDetected, NavTarget, UpdateInfo } from "../bridge/types";
import { callTitle } from "./assistant/callPrompt";
import { MeetingBanner, UpdateBanner } from "./shell/Banners";
import { CaptureBar } from "./shell/CaptureBar";
import { CurrentView } from "./shell/CurrentView";
import { usePage } from "./shell/deps";
import { installDragRegions, DRAG_REGION } from "./shell/dragRegion";
import { isViewId, type ViewId } from "./shell/nav";
import { Sidebar } from "./shell/Sidebar";
import { useListen } from "./shell/useListen";
import { ViewBoundary } from "./shell/ViewBoundary";
import { AppInfoContext } from "./shell/words";
import { platformWords } from "../platform/words";
import "./shell/shell.css";

/** "Tolvik 1.0.3 (linux, x86_64)" */
export function appInfoLine(info: AppInfo): string {
  return `Tolvik ${info.version} (${info.os}, ${info.arch})`;
}


export function MainShell() {
  const deps = usePage();
  const { api, bridge, capture } = deps;
  const [view, setView] = useState<{ id: ViewId; arg?: string }>({ id: "dashboard" });
  const [requests, setRequests] = useState(0);
  const [callApp, setCallApp] = useState("");
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const [info, setInfo] = useState<AppInfo | null>(null);
  const [infoError, setInfoError] = useState("");
  const active = capture.useStatus().active;
  // Under macOS's overlay title bar the top of the main area is the window's drag bar; under a
  // window manager's frame it is only a margin.
  const overlay = platformWords(info?.os ?? "").overlayTitleBar;

  const navigate = useCallback((id: ViewId, arg?: string) => setView({ id, arg }), []);

  useEffect(() => installDragRegions(document, bridge.op), [bridge]);
  // A meeting gets its end time however its capture stops (tray, capture bar, assistant).
  useEffect(() => watchMeetingEnd(api, capture, reportUnhandled), [api, capture]);

  useEffect(() => {
    api.appInfo().then(setInfo, (e: unknown) => setInfoError(errorText(e)));
    api.updateCheck().then(
      (u) => setUpdate(u ?? null),
      () => {},
    );
  }, [api]);

  // The usage line is fetched again at every change of view.
  useEffect(() => {
    let gone = false;
    void api.usageSummary().then((u) => {
      if (!gone) setRequests(u.last_30_days.reduce((n, row) => n + row.requests, 0));
    });
    return () => void (gone = true);
  }, [api, view.id]);

  // A capture that starts clears the meeting banner.
  useEffect(() => {
    if (active) setCallApp("");
  }, [active]);

  useListen<MeetingDetected>("meeting:detected", (p) => setCallApp(typeof p?.app === "string" ? p.app : ""));
  useListen<NavTarget>("nav", (p) => {
    if (isViewId(p?.view)) navigate(p.view);
  });
  useListen<{ title?: string }>("go:meeting", (p) => {
    setCallApp("");
    navigate("meeting", typeof p?.title === "string" ? p.title : "");
  });

  const onViewError = useCallback(
    (id: string, e: unknown) => void api.diagReport("main", `view ${id}: ${errorText(e)}`).catch(() => {}),
    [api],
  );

  return (
    <AppInfoContext.Provider value={info}>
      <div className="main-shell">
        <Sidebar view={view.id} navigate={navigate} requests={requests} />
        <div className={overlay ? "main-area" : "main-area under-frame"}>
          {overlay && <div className="drag-bar" {...{ [DRAG_REGION]: "" }} />}
          <CaptureBar onStop={() => void api.captureStop()} />
          {update && (
            <UpdateBanner
              update={update}
              onLater={() => setUpdate(null)}
              onDownload={() => void api.openLink(update.url)}
            />
          )}
          {callApp !== "" && (
            <MeetingBanner
              app={callApp}
              onDismiss={() => setCallApp("")}
              onStart={() => {
                navigate("meeting", callTitle(callApp));
                setCallApp("");
              }}
            />
          )}
          <main className="view-area">
            <ViewBoundary key={`${view.id}:${view.arg ?? ""}`} view={view.id} onError={onViewError}>
              <CurrentView view={view.id} arg={view.arg} navigate={navigate} />
            </ViewBoundary>
          </main>
          <div id="app-info" className="app-info muted">
            {info ? appInfoLine(info) : infoError}
          </div>
        </div>
      </div>
    </AppInfoContext.Provider>
  );
}
