// Vendor details fixed when the pages are built.

declare const __TOLVIK_SUPPORT_EMAIL__: string;
declare const __TOLVIK_VENDOR_ORIGIN__: string;

export const SUPPORT_EMAIL: string = __TOLVIK_SUPPORT_EMAIL__;

/** The vendor's web site, as "https://host". */
export const VENDOR_ORIGIN: string = __TOLVIK_VENDOR_ORIGIN__;
