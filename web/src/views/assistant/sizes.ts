// The floating window's two sizes, in logical pixels.
export const COMPACT_SIZE = { width: 620, height: 130 } as const;
export const EXPANDED_SIZE = { width: 620, height: 600 } as const;
