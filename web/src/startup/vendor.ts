// Vendor details fixed when the pages are built.

declare const __TOLVIK_SUPPORT_EMAIL__: string;

export const SUPPORT_EMAIL: string = __TOLVIK_SUPPORT_EMAIL__;
