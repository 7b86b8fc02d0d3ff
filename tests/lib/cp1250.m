function s = cp1250 (text)
  % Turns a UTF-8 test literal into the code page 1250 bytes that the
  % plug-ins use in their messages.
  s = unicode2native (text, "cp1250");
  s = char (s(:)');
end
