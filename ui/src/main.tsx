import "./main.css";
import { startPage } from "./app/startPage";

startPage();
