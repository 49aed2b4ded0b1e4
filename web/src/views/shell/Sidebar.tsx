// The sidebar: brand, navigation, the side card with the usage line, settings, the theme
// switch and the user card. The sidebar and its brand are window drag regions.

import { providerSummary, useStore } from "../../stores";
import { isMeetingCapture } from "../copilot/meeting";
import { usePage } from "./deps";
import { DRAG_REGION } from "./dragRegion";
import { Icon } from "./icons";
import { displayName, initials, requestCount } from "./names";
import { NAV_GROUPS, SETTINGS_ITEM, type NavItem, type Navigate, type ViewId } from "./nav";
import { useWords } from "./words";

const drag = { [DRAG_REGION]: "" };

function NavButton({ item, current, live, navigate }: { item: NavItem; current: boolean; live?: boolean; navigate: Navigate }) {
  return (
    <button
      type="button"
      className={`nav-item${current ? " current" : ""}`}
      aria-current={current ? "page" : undefined}
      onClick={() => navigate(item.view)}
    >
      <Icon name={item.icon} />
      <span className="nav-label">{item.label}</span>
      {live && (
        <span className="live-tag">
          <span className="dot red" aria-hidden="true" />
          Live
        </span>
      )}
    </button>
  );
}

export function Sidebar({ view, navigate, requests }: { view: ViewId; navigate: Navigate; requests: number }) {
  const { api, settings, capture } = usePage();
  const s = useStore(settings.store);
  const status = capture.useStatus();
  const words = useWords();
  const meetingLive = isMeetingCapture(status);
  const name = displayName(s?.user_name ?? "");
  const theme = s?.theme === "light" ? "light" : "dark";
  const chooseTheme = (next: "light" | "dark") => {
    const current = settings.current();
    if (current) void settings.save({ ...current, theme: next });
  };

  return (
    <aside className="sidebar" {...drag}>
      <div className="brand" {...drag}>
        <span className="brand-mark" aria-hidden="true" {...drag} />
        <span className="brand-name" {...drag}>
          Tolvik
        </span>
      </div>
      <nav aria-label="Main">
        {NAV_GROUPS.map((group) => (
          <div key={group.label} className="nav-group" role="group" aria-label={group.label}>
            <div className="nav-group-label">{group.label}</div>
            {group.items.map((item) => (
              <NavButton
                key={item.view}
                item={item}
                current={view === item.view}
                live={item.view === "meeting" && meetingLive}
                navigate={navigate}
              />
            ))}
          </div>
        ))}
      </nav>
      <div className="side-card">
        <div className="side-card-provider">{s ? providerSummary(s).name : ""}</div>
        <div className="side-card-usage muted">{requestCount(requests)} in the last 30 days</div>
        <button type="button" onClick={() => void api.toggleAssistant()}>
          Floating assistant
        </button>
      </div>
      <NavButton item={SETTINGS_ITEM} current={view === "settings"} navigate={navigate} />
      <div className="theme-row">
        <span>Theme</span>
        {(["light", "dark"] as const).map((t) => (
          <button key={t} type="button" aria-pressed={theme === t} onClick={() => chooseTheme(t)}>
            {t === "light" ? "Light" : "Dark"}
          </button>
        ))}
      </div>
      <div className="user-card">
        <span className="user-badge" aria-hidden="true">
          {initials(name)}
        </span>
        <span className="user-text">
          <span className="user-name">{name}</span>
          <span className="muted">Data stays on {words.thisComputer}</span>
        </span>
      </div>
    </aside>
  );
}
