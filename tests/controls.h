/*
 * Maps each control's role to the object name the window gives that control, as compile-time char
 * arrays usable wherever a C string is expected.
 */
#pragma once

// The object names the window gives its controls, by what each control does.
namespace Controls {
inline constexpr char Window[] = "Form1";
inline constexpr char Today[] = "Label1";
inline constexpr char Insert[] = "Label3";
inline constexpr char Delete[] = "Label4";
inline constexpr char Print[] = "Label6";
inline constexpr char Upcoming[] = "Label7";
inline constexpr char Exit[] = "Label8";
inline constexpr char DateCaption[] = "Label2";
inline constexpr char NoteCaption[] = "Label5";
inline constexpr char ListFrame[] = "Frame1";
inline constexpr char EntryPanel[] = "Frame2";
inline constexpr char Grid[] = "DBGrid1";
inline constexpr char Calendar[] = "Calendar1";
inline constexpr char DateBox[] = "Text1";
inline constexpr char NoteBox[] = "Text2";
inline constexpr char FindBox[] = "Text3";
inline constexpr char AnnualOption[] = "Option1";
inline constexpr char MonthlyOption[] = "Option2";
inline constexpr char OnceOption[] = "Option3";
// Only the close and save controls carry command names; the insert, delete, print, upcoming and
// exit actions are labels.
inline constexpr char CloseButton[] = "Command1";
inline constexpr char SaveButton[] = "Command2";
inline constexpr char DataSource[] = "Data1";
inline constexpr char Report[] = "Report1";
inline constexpr char Agenda[] = "Agenda1";
} // namespace Controls
