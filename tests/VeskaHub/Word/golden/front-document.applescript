on run
  with timeout of 1 second
    tell application "Microsoft Word"
      return my docId(active document)
    end tell
  end timeout
end run
on docId(d)
  tell application "Microsoft Word"
    set fp to ""
    try
      set fp to path of d
    end try
    if fp is "" then return name of d
    return full name of d
  end tell
end docId