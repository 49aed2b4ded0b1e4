// The collections of the core's record store that the pages read and write.

export const DOCUMENTS = "documents";
export const MEETINGS = "meetings";
export const INTERVIEWS = "interviews";
export const NOTES = "notes";
