// A container of one value that views subscribe to. Every `set` calls every subscriber,
// whether the value changed or not; values are replaced, never changed in place.

import { useSyncExternalStore } from "react";

export type Update<T> = T | ((current: T) => T);

export interface Store<T> {
  get(): T;
  set(next: Update<T>): void;
  subscribe(subscriber: () => void): () => void;
}

export function createStore<T>(initial: T): Store<T> {
  let value = initial;
  const subscribers = new Set<() => void>();
  return {
    get: () => value,
    set(next) {
      value = typeof next === "function" ? (next as (current: T) => T)(value) : next;
      for (const s of [...subscribers]) s();
    },
    subscribe(subscriber) {
      // A wrapper per call, so that subscribing the same function twice needs two removals.
      const entry = () => subscriber();
      subscribers.add(entry);
      return () => void subscribers.delete(entry);
    },
  };
}

/** The store's value in a view; the view re-renders when the value is a different object. */
export function useStore<T>(store: Store<T>): T {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}

/**
 * One part of the store's value in a view; the view re-renders only when `pick` gives a
 * different value, so `pick` returns a field whose object stays the same while others change.
 */
export function useStoreSlice<T, U>(store: Store<T>, pick: (value: T) => U): U {
  const get = () => pick(store.get());
  return useSyncExternalStore(store.subscribe, get, get);
}
