// One per view: a view that fails while it renders (a stored record of an unexpected shape,
// say) shows the failure in its own place, and the rest of the window stays usable.

import { Component, type ReactNode } from "react";
import { errorText } from "../../bridge/errors";

interface Props {
  view: string;
  onError(view: string, error: unknown): void;
  children: ReactNode;
}

export class ViewBoundary extends Component<Props, { error: unknown }> {
  state = { error: null as unknown };

  static getDerivedStateFromError(error: unknown) {
    return { error: error ?? new Error("unknown error") };
  }

  componentDidCatch(error: unknown) {
    this.props.onError(this.props.view, error);
  }

  render() {
    if (this.state.error === null) return this.props.children;
    const text = errorText(this.state.error);
    return (
      <div role="alert" className="notice err selectable view-error">
        This view couldn't be shown: {text}
      </div>
    );
  }
}
